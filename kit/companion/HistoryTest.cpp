#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "kit/companion/History.hpp"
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
  ASSERT_FALSE(history.record(
      {window(Agent::codex, "Weekly", 91, resets), window(Agent::claude, "5h", 12.5)}, now));
  ASSERT_FALSE(history.record(
      {window(Agent::codex, "Weekly", 91, resets), window(Agent::claude, "5h", 13)}, now + 60s));
  EXPECT_EQ(
      testing::readFile(history.file()),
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
    lines +=
        *History::encode(
            {.at = now - std::chrono::days(day), .id = "codex|Weekly", .percent = double(day)}) +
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
                             .id = "claude|Weekly · all models",
                             .percent = i % 100 + 0.5}) +
           "\n";
  testing::writeFile(history.file(), big);
  History fresh(dir.path());
  ASSERT_FALSE(fresh.record({window(Agent::claude, "5h", 1)}, now));
  ASSERT_FALSE(fresh.trimIfDue(now));
  auto size = std::filesystem::file_size(history.file());
  EXPECT_LE(size, History::sizeLimit / 4 * 3);
  EXPECT_GT(size, History::sizeLimit / 2);
  EXPECT_EQ(fresh.all().back().id, "claude|5h");
  // Nothing to drop: the file is left as it is.
  auto before = std::filesystem::last_write_time(history.file());
  ASSERT_FALSE(fresh.trim(now));
  EXPECT_EQ(std::filesystem::last_write_time(history.file()), before);
}

std::string line(Date at, double percent, std::string id = "codex|Weekly") {
  return *History::encode({.at = at, .id = std::move(id), .percent = percent}) + "\n";
}

// Over the limit that readers take whole, with bytes that are no UTF-8 in its last lines: the
// trim still cuts it to its newest good lines.
TEST(History, TrimCutsAFileFarPastTheLimitThroughDamagedBytes) {
  testing::TempDir dir;
  History history(dir.path());
  const std::string old = line(now - std::chrono::days(2), 7);
  std::string text;
  while (text.size() <= 2 * History::sizeLimit + 1000) text += old;
  text += "{\"at\":\"2026-12-21T11:59:00Z\",\"id\":\"codex|Weekly\xff\xfe\",\"percent\":3}\n";
  text += line(now - 30s, 42);
  testing::writeFile(history.file(), text);
  ASSERT_FALSE(history.trimIfDue(now));
  EXPECT_LE(std::filesystem::file_size(history.file()), History::sizeLimit / 4 * 3);
  auto all = history.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().percent, 42);
  EXPECT_EQ(testing::readFile(history.file()).find("\xff"), std::string::npos);
}

// A full disk (here: a file size limit) fails the append without leaving a torn line, and the
// reading is written once the disk has room again, with the time it was taken.
TEST(History, AReadingTheDiskHadNoRoomForIsWrittenLater) {
  testing::TempDir dir;
  History history(dir.path());
  ASSERT_FALSE(history.record({window(Agent::codex, "Weekly", 10)}, now));
  const std::string before = testing::readFile(history.file());
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto savedHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = saved;
  full.rlim_cur = before.size() + 20;  // room for part of a line only
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  auto failed = history.record({window(Agent::codex, "Weekly", 20)}, now + 60s);
  auto failedAgain = history.record({window(Agent::codex, "Weekly", 30)}, now + 120s);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(failedAgain);
  EXPECT_EQ(testing::readFile(history.file()), before);

  ASSERT_FALSE(history.record({window(Agent::codex, "Weekly", 30)}, now + 180s));
  EXPECT_EQ(testing::readFile(history.file()), before + line(now + 60s, 20) + line(now + 120s, 30));
  // Written once: the next record has nothing new to say.
  ASSERT_FALSE(history.record({window(Agent::codex, "Weekly", 30)}, now + 240s));
  EXPECT_EQ(History(dir.path()).all().size(), 3u);
}

// What a trim keeps when the clock is not to be trusted.
TEST(History, TrimTrustsNoClockThatJumped) {
  const Date past = now - std::chrono::days(400);
  struct Case {
    const char* what;
    std::vector<Date> lines;
    Date trimAt;
    size_t kept;
  } cases[] = {
      // 40 days of lines, then the clock jumps 400 days ahead and a line is written.
      {"a clock that jumped ahead",
       [&] {
         std::vector<Date> at;
         for (int day = 40; day >= 1; --day) at.push_back(past - std::chrono::days(day));
         at.push_back(now);
         return at;
       }(),
       now + 1h, 37},  // the 35 days before the jump (36 lines), and the new line
      // Back on the right clock: a line from the jumped clock lies ahead and is kept; the others
      // are trimmed by the clock as usual.
      {"a clock that came back",
       {past - std::chrono::days(40), past - std::chrono::days(20), past - std::chrono::days(1),
        now, past + 1h},
       past + 2h,
       4},
      // A run of over 35 days after a gap: the old lines go as usual.
      {"an old gap",
       [&] {
         std::vector<Date> at{past};
         for (int day = 36; day >= 0; --day) at.push_back(now - std::chrono::days(day));
         return at;
       }(),
       now, 36},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    History history(dir.path());
    std::string text;
    for (Date at : c.lines) text += line(at, 1 + history.all().size() % 50);
    testing::writeFile(history.file(), text);
    ASSERT_FALSE(history.trim(c.trimAt)) << c.what;
    EXPECT_EQ(history.all().size(), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace tidemark
