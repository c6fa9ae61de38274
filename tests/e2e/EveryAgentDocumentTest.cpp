// A snapshot document that holds every agent of the catalogue, read by each command that reads
// the stored document; and a document written before the catalogue grew, read as it always was.
#include <gtest/gtest.h>

#include "kit/companion/History.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::TempDir;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}
std::string widget() {
  return testing::builtProgram("apps/tidemark-widget/tidemark-widget");
}

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");
const std::string nowText = "2026-12-21T12:00:00Z";
const std::map<std::string, std::string> environment = {
    {"TZ", "UTC"}, {"LC_ALL", "C"}, {"TIDEMARK_INTERFACE_STYLE", "light"}};

// Two windows, a conversation, an account, an identity and a day of history per agent.
Snapshot everyAgent() {
  Snapshot s;
  s.readAt = now;
  for (size_t i = 0; i < allAgents.size(); ++i) {
    const Agent agent = allAgents[i];
    s.limits.push_back({agent, "Daily", 10.0 + i, now + Seconds(3600), 86400, std::nullopt});
    s.limits.push_back({agent, "Weekly", 50.0 + i, now + Seconds(86400), 604800, std::nullopt});
    Conversation c;
    c.agent = agent;
    c.id = "c" + std::to_string(i);
    c.name = "Conversation of " + std::string(title(agent));
    c.project = "tidemark";
    c.isBusy = true;
    c.pid = 1000 + static_cast<int64_t>(i);
    c.lastActivity = now;
    s.conversations.push_back(c);
    s.lastWritten[agent] = now;
    s.accounts[agent] = AccountStatus{now, std::nullopt};
    s.identities[agent] = Identity{"Pro", std::nullopt, std::nullopt};
  }
  return s;
}

void writeHistory(const fs::path& dir, const Snapshot& s) {
  std::string lines;
  for (int h = 24; h >= 0; h -= 6)
    for (const UsageLimit& l : s.limits)
      lines +=
          *History::encode({now - Seconds(h * 3600.0), l.id(), l.percentUsed, l.resetsAt}) + "\n";
  testing::writeFile(dir / History::fileName, lines);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(EveryAgentDocument, IsReadByEveryCommand) {
  TempDir tmp;
  const fs::path dir = tmp / "state", home = tmp / "home";
  const Snapshot snapshot = everyAgent();
  ASSERT_FALSE(SnapshotStore(dir).write(snapshot));
  writeHistory(dir, snapshot);
  for (Agent agent : allAgents) fs::create_directories(folderIn(agent, home));
  const std::string d = dir.string();

  const auto show = run({tidemark(), "show", "--dir", d}, environment);
  const auto json = run({tidemark(), "show", "--dir", d, "--json"}, environment);
  const auto line = run({tidemark(), "line", "--dir", d, "--now", nowText}, environment);
  const auto waybar =
      run({tidemark(), "line", "--dir", d, "--now", nowText, "--format", "waybar"}, environment);
  const auto statusline = testing::runWithInput(
      {tidemark(), "statusline", "--dir", d, "--now", nowText}, "", environment);
  const auto chart = run(
      {tidemark(), "chart", "--dir", d, "--now", nowText, "--days", "2", "--dump"}, environment);
  auto withConfig = environment;
  withConfig["XDG_CONFIG_HOME"] = (tmp / "config").string();
  const auto doctor = run({tidemark(), "doctor", "--home", home.string(), "--dir", d}, withConfig);
  const auto windows = run({widget(), "windows", "--dir", d}, environment);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, testing::readFile(dir / "snapshot.json") + "\n");
  for (const auto* r : {&show, &line, &waybar, &statusline, &chart, &windows})
    EXPECT_EQ(r->status, 0) << r->err;

  for (size_t i = 0; i < allAgents.size(); ++i) {
    const Agent agent = allAgents[i];
    const std::string name(title(agent)), id = std::string(rawValue(agent)) + "|Weekly";
    const std::string weekly = std::to_string(50 + i) + "%";
    EXPECT_TRUE(has(show.out, "Conversation of " + name)) << name << "\n" << show.out;
    EXPECT_TRUE(has(line.out, name + " " + weekly)) << name << "\n" << line.out;
    EXPECT_TRUE(has(waybar.out, name)) << name << "\n" << waybar.out;
    if (agent != Agent::claude)  // Claude's own windows come from its input
      EXPECT_TRUE(has(statusline.out, name + " " + weekly)) << name << "\n" << statusline.out;
    EXPECT_TRUE(has(chart.out, id)) << name;
    EXPECT_TRUE(has(doctor.out, name + ": found, signed in")) << name << "\n" << doctor.out;
    EXPECT_TRUE(has(doctor.out, name + ": read in the last pass")) << name << "\n" << doctor.out;
    EXPECT_TRUE(has(windows.out, id)) << name << "\n" << windows.out;
  }

  // The widget draws every size of it, each agent shown or counted among those left out.
  for (const char* family : {"small", "medium", "large"}) {
    const auto png = tmp / (std::string(family) + ".png");
    const auto render =
        run({widget(), "render", "--family", family, "--file", (dir / "snapshot.json").string(),
             "--now", nowText, "-o", png.string()},
            environment);
    EXPECT_EQ(render.status, 0) << family << ": " << render.err;
    EXPECT_GT(fs::file_size(png), 0u) << family;
    const auto dump = run({widget(), "dump", "--family", family, "--file",
                           (dir / "snapshot.json").string(), "--now", nowText},
                          environment);
    ASSERT_EQ(dump.status, 0) << family << ": " << dump.err;
    size_t named = 0;
    for (Agent agent : allAgents) named += has(dump.out, "\"text\":\"" + std::string(title(agent)));
    EXPECT_TRUE(named == allAgents.size() || has(dump.out, "more\"")) << family << "\n" << dump.out;
  }
}

// A user has some of the catalogue's agents: doctor asks them to mend only an agent they named.
TEST(EveryAgentDocument, DoctorMissesOnlyTheAgentsTheSettingsName) {
  TempDir tmp;
  const fs::path home = tmp / "home", config = tmp / "config";
  fs::create_directories(folderIn(allAgents[0], home));
  auto env = environment;
  env["XDG_CONFIG_HOME"] = config.string();
  auto doctor = [&] {
    return run({tidemark(), "doctor", "--home", home.string(), "--dir", (tmp / "state").string()},
               env)
        .out;
  };
  const std::string unnamed = doctor();
  for (size_t i = 1; i < allAgents.size(); ++i) {
    const std::string name(title(allAgents[i]));
    EXPECT_TRUE(has(unnamed, "ok    " + name + ": not installed\n")) << unnamed;
    EXPECT_FALSE(has(unnamed, "FIX   " + name)) << unnamed;
  }
  testing::writeFile(config / "tidemark" / "tidemark.conf",
                     "[daemon]\nagents=" + rawValueList(",", ",") + "\n");
  const std::string named = doctor();
  for (size_t i = 1; i < allAgents.size(); ++i)
    EXPECT_TRUE(has(named, "FIX   " + std::string(title(allAgents[i])) + ": not found in " +
                               folderIn(allAgents[i], home).string()))
        << named;
  EXPECT_TRUE(has(named, std::string(title(allAgents[0])) + ": found")) << named;
}

// A document as the kit wrote it while the catalogue held three agents: every command reads the
// same from it as it did then.
TEST(EveryAgentDocument, ADocumentOfThreeAgentsReadsAsBefore) {
  TempDir tmp;
  const std::string text =
      R"({"limits":[{"agent":"claude","title":"5h","percentUsed":42,)"
      R"("resetsAt":"2026-12-21T14:05:00Z","windowLength":18000},)"
      R"({"agent":"codex","title":"Weekly","percentUsed":91,)"
      R"("resetsAt":"2026-12-25T11:16:40Z","windowLength":604800},)"
      R"({"agent":"cursor","title":"Monthly","percentUsed":63.5,)"
      R"("resetsAt":"2027-01-01T00:00:00Z","windowLength":2592000}],)"
      R"("conversations":[],)"
      R"("lastWritten":{"claude":"2026-12-21T12:00:00Z","codex":"2026-12-21T12:00:00Z"},)"
      R"("readAt":"2026-12-21T11:59:00Z","accounts":{},"credits":{},"identities":{}})";
  testing::writeFile(tmp / "snapshot.json", text);
  const std::string d = tmp.path().string();
  const auto json = run({tidemark(), "show", "--dir", d, "--json"}, environment);
  EXPECT_EQ(json.out, text + "\n");
  const auto line = run({tidemark(), "line", "--dir", d, "--now", nowText}, environment);
  EXPECT_EQ(line.out, "Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h \u00b7 Cursor 64% 10d 12h\n");
  const auto windows = run({widget(), "windows", "--dir", d}, environment);
  EXPECT_EQ(windows.status, 0) << windows.err;
  EXPECT_TRUE(has(windows.out, "claude|5h") && has(windows.out, "codex|Weekly") &&
              has(windows.out, "cursor|Monthly"))
      << windows.out;
  const auto medium =
      run({widget(), "dump", "--family", "medium", "--dir", d, "--now", nowText}, environment);
  for (const char* row : {"Claude \u00b7 5h", "Codex \u00b7 Weekly", "Cursor \u00b7 Monthly"})
    EXPECT_TRUE(has(medium.out, "\"text\":\"" + std::string(row) + "\"")) << row;
  EXPECT_FALSE(has(medium.out, "more\""));
}

}  // namespace
}  // namespace tidemark
