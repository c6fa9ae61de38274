#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "kit/models/Agent.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

TEST(Agent, CasesAndRawValues) {
  ASSERT_EQ(allAgents.size(), 5u);
  EXPECT_EQ(rawValue(allAgents[0]), "claude");
  EXPECT_EQ(rawValue(allAgents[1]), "codex");
  EXPECT_EQ(rawValue(allAgents[2]), "cursor");
  EXPECT_EQ(rawValue(allAgents[3]), "gemini");
  EXPECT_EQ(rawValue(allAgents[4]), "copilot");
  for (Agent a : allAgents) EXPECT_EQ(agentFromRawValue(rawValue(a)), a);
  EXPECT_FALSE(agentFromRawValue("Claude"));
  EXPECT_FALSE(agentFromRawValue(""));
  EXPECT_EQ(title(Agent::cursor), "Cursor");
}

// What an added entry could get wrong: a second entry for one agent, a raw value or a setting
// another agent already uses, a missing address, setting or sign-in file.
TEST(Agent, TheListOfRawValuesReadsAsProse) {
  const std::string list = rawValueList(", ", " and ");
  EXPECT_TRUE(list == "claude, codex and cursor" || list.starts_with("claude, codex, cursor, "))
      << list;
  EXPECT_TRUE(list.ends_with(" and " + std::string(rawValue(allAgents[allAgents.size() - 1]))))
      << list;
}

TEST(Agent, EveryCatalogueEntryIsCompleteAndItsOwn) {
  ASSERT_EQ(allAgents.size(), catalogue().size());
  std::set<std::string_view> names, variables;
  for (size_t i = 0; i < catalogue().size(); ++i) {
    const AgentInfo& entry = catalogue()[i];
    SCOPED_TRACE(entry.rawValue);
    EXPECT_EQ(allAgents[i], entry.agent);
    EXPECT_EQ(&info(entry.agent), &entry);
    EXPECT_TRUE(names.insert(entry.rawValue).second);
    for (std::string_view v : {entry.accountBaseVariable, entry.statusBaseVariable}) {
      EXPECT_TRUE(v.starts_with("TIDEMARK_")) << v;
      EXPECT_TRUE(variables.insert(v).second) << v;
    }
    EXPECT_TRUE(entry.accountBase.starts_with("https://"));
    EXPECT_FALSE(entry.title.empty() || entry.symbol.empty() || entry.folderName.empty());
    EXPECT_FALSE(entry.statusComponents.empty());
    EXPECT_FALSE(entry.signInFiles.empty());
  }
}

TEST(Agent, FoldersOfThisSystem) {
  EXPECT_EQ(folderPath(Agent::codex), "~/.codex");
  EXPECT_EQ(folderPath(Agent::cursor), "~/.config/Cursor");
  EXPECT_EQ(defaultURL(Agent::claude), std::filesystem::path(HomeDirectory::path()) / ".claude");
  EXPECT_EQ(signInFileIn(Agent::cursor, "/h"), "/h/.config/Cursor/User/globalStorage/state.vscdb");
}

TEST(Agent, InstalledAndReadable) {
  testing::TempDir home;
  EXPECT_FALSE(isInstalled(Agent::claude, home.path()));
  EXPECT_FALSE(isReadable(Agent::claude, home.path()));
  std::filesystem::create_directories(home / ".codex");
  EXPECT_TRUE(isInstalled(Agent::codex, home.path()));
  EXPECT_TRUE(isReadable(Agent::codex, home.path()));
  if (geteuid() != 0) {  // root reads everything
    chmod((home / ".codex").c_str(), 0);
    EXPECT_TRUE(isInstalled(Agent::codex, home.path()));
    EXPECT_FALSE(isReadable(Agent::codex, home.path()));
  }
}

TEST(Agent, LinksAndStatusSites) {
  for (Agent a : {Agent::codex, Agent::gemini}) EXPECT_EQ(links(a).size(), 4u);
  for (Agent a : {Agent::claude, Agent::cursor}) EXPECT_EQ(links(a).size(), 5u);
  for (Agent a : allAgents) {
    auto all = links(a);
    EXPECT_EQ(all[0].title, "Usage");
    EXPECT_EQ(all[0].url, info(a).usagePage);
    EXPECT_EQ(all[1].title, "Status");
    EXPECT_EQ(all[1].url, info(a).statusPage);
    for (const auto& link : all) EXPECT_TRUE(link.url.starts_with("https://")) << link.url;
    EXPECT_TRUE(statusFeed(a).ends_with(info(a).statusFeedKind == StatusFeed::googleCloud
                                            ? "/incidents.json"
                                            : "/api/v2/summary.json"))
        << statusFeed(a);
    EXPECT_EQ(statusFeed(a).find("//", 8), std::string::npos);
  }
  EXPECT_EQ(links(Agent::claude)[3].url, "https://claude.ai/new#settings/billing");
  EXPECT_EQ(info(Agent::claude).statusComponents,
            (std::vector<std::string_view>{"Claude Code", "Claude API"}));
  AgentLink a{"One", "https://x.example/", "house"}, b{"Two", "https://x.example/", "house"};
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tidemark
