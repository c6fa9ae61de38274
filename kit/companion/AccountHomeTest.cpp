#include <gtest/gtest.h>

#include "kit/companion/AccountHome.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;

TEST(AccountHome, ByDefaultTheUsualFolderAndTheVariablesFolderEachOnce) {
  testing::TempDir home;
  const fs::path usual = home / ".claude", moved = home / "work/.claude";
  struct Case {
    const char* name;
    bool usualExists;
    const char* variable;
    std::vector<fs::path> folders;
  } cases[] = {
      {"no variable", false, nullptr, {usual}},
      {"relative variable", true, "work/.claude", {usual}},
      {"both", true, moved.c_str(), {usual, moved}},
      {"variable names the usual folder", true, usual.c_str(), {usual}},
      {"only the variable's folder is there", false, moved.c_str(), {moved}},
  };
  for (const Case& c : cases) {
    fs::remove_all(usual);
    if (c.usualExists) fs::create_directories(usual);
    testing::ScopedVariable variable("CLAUDE_CONFIG_DIR", c.variable);
    std::vector<fs::path> folders;
    for (const AccountHome& h : accountHomes(Agent::claude, {}, home.path())) {
      EXPECT_EQ(h.agent, Agent::claude);
      EXPECT_FALSE(h.label);
      folders.push_back(h.folder);
    }
    EXPECT_EQ(folders, c.folders) << c.name;
  }
}

TEST(AccountHome, ConfiguredHomesReplaceTheDefaultsForTheirAgentOnly) {
  testing::ScopedVariable variable("CODEX_HOME", "/elsewhere/.codex");
  const fs::path home = "/home/me";
  std::vector<AccountHome> configured = {{Agent::claude, "~/.claude-work", "work"},
                                         {Agent::claude, "/srv/../srv/claude", std::nullopt},
                                         {Agent::claude, "~/.claude-work/", "again"}};
  EXPECT_EQ(accountHomes(Agent::claude, configured, home),
            (std::vector<AccountHome>{{Agent::claude, "/home/me/.claude-work", "work"},
                                      {Agent::claude, "/srv/claude", std::nullopt}}));
  EXPECT_EQ(accountHomes(Agent::codex, configured, home),
            (std::vector<AccountHome>{{Agent::codex, "/elsewhere/.codex", std::nullopt}}));
}

TEST(AccountHome, ShownFolderTakesTheHomeAsTilde) {
  EXPECT_EQ(shownFolder("/home/me/.claude-work", "/home/me"), "~/.claude-work");
  EXPECT_EQ(shownFolder("/home/me/a/b", "/home/me/"), "~/a/b");
  EXPECT_EQ(shownFolder("/home/meme/.claude", "/home/me"), "/home/meme/.claude");
  EXPECT_EQ(shownFolder("/home/me", "/home/me"), "/home/me");
}

}  // namespace
}  // namespace tidemark
