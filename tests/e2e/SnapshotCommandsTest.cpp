// tidemark sample and tidemark show, run as a user runs them.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

TEST(SampleAndShow, WriteThenPrintTheSample) {
  testing::TempDir tmp;
  auto dir = (tmp / "group").string();
  auto wrote = run({tidemark(), "sample", "--dir", dir});
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_TRUE(SnapshotStore(dir).read());

  auto shown = run({tidemark(), "show", "--dir", dir}, {{"TZ", "UTC"}, {"LC_ALL", "C"}});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The reading's time as the resets show theirs: the local clock (the sample was read now).
  EXPECT_TRUE(std::regex_search(shown.out, std::regex("^read at [0-9]{2}:[0-9]{2}\n")))
      << shown.out;
  for (const char* text : {"Weekly \u00B7 all models", "64%", "3h 59m", "Codex", "driftnote",
                           "41% 410K", "Fix the appcast feed on the site"})
    EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;

  auto json = run({tidemark(), "show", "--file", dir + "/snapshot.json", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, testing::readFile(dir + "/snapshot.json") + "\n");
}

TEST(SampleAndShow, ResetTimesInTheCLocaleAndIn12HourLocales) {
  testing::TempDir tmp;
  // 14:59 UTC today: on the day the command runs, so the table shows the time alone.
  time_t now = time(nullptr);
  tm day{};
  gmtime_r(&now, &day);
  day.tm_hour = 14;
  day.tm_min = 59;
  day.tm_sec = 0;
  Snapshot snapshot{.readAt = dateFromSeconds(static_cast<double>(now))};
  snapshot.limits.push_back({.agent = Agent::claude,
                             .title = "5h",
                             .percentUsed = 42,
                             .resetsAt = dateFromSeconds(static_cast<double>(timegm(&day)))});
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(snapshot));

  struct Case {
    std::string locale, time;
  } cases[] = {{"C", " 14:59\n"},
               {"POSIX", " 14:59\n"},
               {"C.UTF-8", " 14:59\n"},
               {"en_GB.UTF-8", " 14:59\n"},
               {"en_US.UTF-8", " 02:59\u202FPM\n"}};
  for (const Case& c : cases) {
    auto shown = run({tidemark(), "show", "--dir", tmp.path().string()},
                     {{"TZ", "UTC"}, {"LC_ALL", c.locale}});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find(c.time), std::string::npos) << c.locale << "\n" << shown.out;
  }
}

TEST(SampleAndShow, TheSharedContainerIsTheDefault) {
  testing::TempDir tmp;
  std::map<std::string, std::string> env = {{"TIDEMARK_GROUP_CONTAINER", tmp.path().string()}};
  ASSERT_EQ(run({tidemark(), "sample"}, env).status, 0);
  EXPECT_TRUE(std::filesystem::exists(tmp / "snapshot.json"));
  EXPECT_EQ(run({tidemark(), "show"}, env).status, 0);
}

TEST(SampleAndShow, NoSnapshotIsAFailure) {
  testing::TempDir tmp;
  auto missing = run({tidemark(), "show", "--dir", tmp.path().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "no snapshot\n");
  // A damaged document is named, with what is wrong with it.
  const std::string file = (tmp / "snapshot.json").string();
  struct Case {
    std::string text, why;
  } cases[] = {
      {"null", "not a JSON object"},
      {"{\"limits\":[", "not JSON (The JSON document has an improper structure"},
      {"{\"limits\":[{\"agent\":\"claude\"}]}", "limits[0].title is missing"},
  };
  for (const auto& c : cases) {
    testing::writeFile(file, c.text);
    for (const auto& where : {std::vector<std::string>{"--file", file},
                              std::vector<std::string>{"--dir", tmp.path().string()}}) {
      std::vector<std::string> argv = {tidemark(), "show"};
      argv.insert(argv.end(), where.begin(), where.end());
      auto shown = run(argv);
      EXPECT_EQ(shown.status, 1);
      EXPECT_TRUE(
          shown.err.starts_with("no snapshot: " + file + " is not a snapshot document: " + c.why))
          << shown.err;
    }
  }
}

TEST(SampleAndShow, AnAgentsReadProblemIsShownPrintable) {
  testing::TempDir tmp;
  Snapshot s = Snapshot::sample(dateFromSeconds(1'800'000'000));
  s.readProblems[Agent::cursor] = "no room for a copy of its database (210 MB) in /run\x1b[2J";
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(s));
  auto shown = run({tidemark(), "show", "--dir", tmp.path().string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\nCursor: no room for a copy of its database (210 MB) in /run"),
            std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("\x1b"), std::string::npos) << shown.out;
}

// Windows of one of several accounts say whose they are, by the account's label where it has
// one, else by the account itself; those of the only account stay as they were.
TEST(SampleAndShow, AWindowOfOneOfSeveralAccountsNamesItsAccount) {
  testing::TempDir tmp;
  Snapshot s{.readAt = dateFromSeconds(1'800'000'000)};
  s.limits = {
      {.agent = Agent::claude,
       .title = "5h",
       .percentUsed = 20,
       .account = "me@work.example",
       .accountLabel = "work"},
      {.agent = Agent::claude, .title = "5h", .percentUsed = 70, .account = "me@home.example"},
      {.agent = Agent::codex, .title = "5h", .percentUsed = 40}};
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(s));
  auto shown = run({tidemark(), "show", "--dir", tmp.path().string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (const char* row :
       {"Claude  work \u00b7 5h ", "Claude  me@home.example \u00b7 5h ", "Codex   5h "})
    EXPECT_NE(shown.out.find(row), std::string::npos) << row << "\n" << shown.out;
}

TEST(SampleAndShow, OutsideTextsCannotDriveTheTerminal) {
  testing::TempDir tmp;
  Snapshot s = Snapshot::sample(dateFromSeconds(1'800'000'000));
  s.conversations[0].name =
      "red \x1b[31m bell \a c1 \xC2\x9B"
      "2J";
  s.limits[0].title = "5h\x1b]0;title\x07";
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(s));
  for (auto args : {std::vector<std::string>{"show", "--dir", tmp.path().string()},
                    std::vector<std::string>{"show", "--dir", tmp.path().string(), "--json"}}) {
    args.insert(args.begin(), tidemark());
    auto shown = run(args);
    ASSERT_EQ(shown.status, 0);
    for (std::string control : {"\x1b", "\a", "\xC2\x9B"})
      EXPECT_EQ(shown.out.find(control), std::string::npos) << shown.out;
  }
  EXPECT_EQ(SnapshotStore(tmp.path()).read(), s);  // escaped, not lost
}

TEST(SampleAndShow, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"--help"}, 0},
      {{"show", "--help"}, 0},
      {{"sample", "--help"}, 0},
      {{"nonsense"}, 2},
      {{"show", "--bogus"}, 2},
      {{"show", "--dir"}, 2},
      {{"show", "extra"}, 2},
      {{"show", "--dir", "/a", "--file", "/b"}, 2},
      {{"sample", "--json"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {tidemark()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run(argv);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << result.err;
    if (c.status == 0) {
      EXPECT_NE(result.out.find("usage: tidemark"), std::string::npos);
    }
    if (c.status == 2) {
      EXPECT_FALSE(result.err.empty());
    }
  }
}

}  // namespace
}  // namespace tidemark
