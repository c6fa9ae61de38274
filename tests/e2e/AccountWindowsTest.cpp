// The windows of an agent's two accounts as the commands show them and take them by id: the
// panel line, the widget and the chart, over a document the daemon wrote for two homes.
#include <gtest/gtest.h>

#include "kit/companion/History.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");
const std::string nowText = ISODate::format(now);
const std::map<std::string, std::string> environment = {
    {"TZ", "UTC"}, {"LC_ALL", "C"}, {"TIDEMARK_INTERFACE_STYLE", "light"}};

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark").string();
}
std::string widget() {
  return testing::builtProgram("apps/tidemark-widget/tidemark-widget");
}

// Claude's 5h window of a personal and a work account, with a day of history each.
void writeState(const std::filesystem::path& dir) {
  Snapshot s{.readAt = now};
  s.limits = {{.agent = Agent::claude,
               .title = "5h",
               .percentUsed = 42,
               .resetsAt = now + Seconds(7500),
               .windowLength = 18000,
               .account = "me@example.com"},
              {.agent = Agent::claude,
               .title = "5h",
               .percentUsed = 17,
               .resetsAt = now + Seconds(9000),
               .windowLength = 18000,
               .account = "me@work.example",
               .accountLabel = "work"}};
  ASSERT_FALSE(SnapshotStore(dir).write(s));
  std::string lines;
  for (int h = 24; h >= 0; h -= 6)
    for (const UsageLimit& l : s.limits)
      lines +=
          *History::encode({now - Seconds(h * 3600), l.id(), l.percentUsed, l.resetsAt}) + "\n";
  testing::writeFile(dir / History::fileName, lines);
}

TEST(AccountWindows, TheLineTheWidgetAndTheChartNameAndTakeEachAccountsWindow) {
  testing::TempDir state;
  writeState(state.path());
  const std::string dir = state.path().string();
  const std::string work = "claude:me@work.example|5h";

  auto line = run({tidemark(), "line", "--dir", dir, "--now", nowText}, environment);
  EXPECT_EQ(line.out, "Claude me@example.com 42% 2h 5m \u00b7 Claude work 17% 2h 30m\n")
      << line.err;
  line = run({tidemark(), "line", "--dir", dir, "--now", nowText, "--window", work}, environment);
  EXPECT_EQ(line.out, "Claude work \u00b7 5h 17% 2h 30m\n") << line.err;
  EXPECT_EQ(line.err, "");
  // The id of the only account's window names neither, and the line says which would.
  line = run({tidemark(), "line", "--dir", dir, "--now", nowText, "--window", "claude|5h"},
             environment);
  EXPECT_NE(line.err.find("claude|5h is no known window"), std::string::npos) << line.err;

  auto dump = run(
      {widget(), "dump", "--family", "medium", "--dir", dir, "--now", nowText, "--window", work},
      environment);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  EXPECT_NE(dump.out.find("\"text\":\"work \u00b7 5h\""), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"text\":\"17%\""), std::string::npos);
  EXPECT_EQ(dump.out.find("\"text\":\"42%\""), std::string::npos) << "not the other account's";

  auto chart =
      run({tidemark(), "chart", "--dir", dir, "--now", nowText, "--window", work, "--dump"},
          environment);
  ASSERT_EQ(chart.status, 0) << chart.err;
  EXPECT_NE(chart.out.find("Claude \u00b7 work \u00b7 5h"), std::string::npos) << chart.out;
  EXPECT_EQ(chart.out.find("me@example.com"), std::string::npos);
}

}  // namespace
}  // namespace tidemark
