#include "kit/companion/History.hpp"

#include <gtest/gtest.h>

#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");
const Date resets = *ISODate::parse("2026-12-25T11:00:00Z");

UsageLimit window(Agent agent, std::string title, double percent,
                  std::optional<Date> resetsAt = std::nullopt) {
  UsageLimit limit;
  limit.agent = agent;
  limit.title = std::move(title);
  limit.percentUsed = percent;
  limit.resetsAt = resetsAt;
  return limit;
}

TEST(History, AppendsALineOnlyWhenAWindowsPercentChanged) {
  testing::TempDir dir;
  History history(dir / "state");
  ASSERT_FALSE(history.record({window(Agent::codex, "Weekly", 91, resets),
                               window(Agent::claude, "5h", 12.5)},
                              now));
  ASSERT_FALSE(history.record({window(Agent::codex, "Weekly", 91, resets),
                               window(Agent::claude, "5h", 13)},
                              now + 60s));
  EXPECT_EQ(testing::readFile(history.file()),
            R"({"at":"2026-12-21T12:00:00Z","id":"codex|Weekly","percent":91,"resetsAt":"2026-12-25T11:00:00Z"})"
            "\n"
            R"({"at":"2026-12-21T12:00:00Z","id":"claude|5h","percent":12.5})"
            "\n"
            R"({"at":"2026-12-21T12:01:00Z","id":"claude|5h","percent":13})"
            "\n");

  // A new History (a restarted daemon) knows the last percents from the file.
  History again(dir / "state");
  ASSERT_FALSE(again.record({window(Agent::claude, "5h", 13)}, now + 120s));
  EXPECT_EQ(again.all().size(), 3u);
  auto points = again.points("claude|5h", now, now + 60s);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1], (HistoryPoint{.at = now + 60s, .id = "claude|5h", .percent = 13}));
  EXPECT_EQ(again.points("claude|5h", now + 30s, now + 90s).size(), 1u);
  EXPECT_EQ(again.points("codex|Weekly", now, now)[0].resetsAt, resets);
}

TEST(History, DamagedLinesAreSkippedAndNeverSwallowTheNextLine) {
  testing::TempDir dir;
  History history(dir.path());
  // A writer that died mid-line, a hand-edited line, a line of the wrong form.
  testing::writeFile(history.file(),
                     "{\"at\":\"2026-12-21T11:00:00Z\",\"id\":\"claude|5h\",\"percent\":5}\n"
                     "garbage\n"
                     "{\"at\":\"2026-12-21T11:00:00Z\",\"id\":\"claude|5h\",\"percent\":\"7\"}\n"
                     "{\"at\":\"2026-12-21T11:30:00Z\",\"id\":\"claude|5h\",\"perc");
  ASSERT_FALSE(history.record({window(Agent::claude, "5h", 9)}, now));
  auto all = history.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].percent, 5);
  EXPECT_EQ(all[1].percent, 9);
}

TEST(History, TrimKeeps35DaysAndStaysUnderTheSizeLimit) {
  testing::TempDir dir;
  History history(dir.path());
  std::string lines;
  for (int day = 40; day >= 0; --day) {
    lines += *History::encode({.at = now - std::chrono::days(day), .id = "codex|Weekly",
                               .percent = double(day)}) +
             "\n";
  }
  testing::writeFile(history.file(), lines);
  ASSERT_FALSE(history.trim(now));
  auto all = history.all();
  ASSERT_EQ(all.size(), 36u);
  EXPECT_EQ(all.front().at, now - std::chrono::days(35));

  // Past 8 MiB the oldest lines go, down to three quarters of it, the newest kept.
  std::string big;
  for (int i = 0; big.size() <= History::sizeLimit; ++i)
    big += *History::encode({.at = now - std::chrono::seconds(100000 - i),
                             .id = "claude|Weekly · all models", .percent = i % 100 + 0.5}) +
           "\n";
  testing::writeFile(history.file(), big);
  History fresh(dir.path());
  ASSERT_FALSE(fresh.record({window(Agent::claude, "5h", 1)}, now));
  auto size = std::filesystem::file_size(history.file());
  EXPECT_LE(size, History::sizeLimit / 4 * 3);
  EXPECT_GT(size, History::sizeLimit / 2);
  EXPECT_EQ(fresh.all().back().id, "claude|5h");
  // Nothing to drop: the file is left as it is.
  auto before = std::filesystem::last_write_time(history.file());
  ASSERT_FALSE(fresh.trim(now));
  EXPECT_EQ(std::filesystem::last_write_time(history.file()), before);
}

}  // namespace
}  // namespace tidemark
