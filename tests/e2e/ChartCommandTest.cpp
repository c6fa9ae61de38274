// tidemark chart, run as a person or the tray runs it: the picture of the stored history.
#include <gtest/gtest.h>

#include <algorithm>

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

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");
const std::map<std::string, std::string> environment = {
    {"TZ", "UTC"}, {"LC_ALL", "C"}, {"TIDEMARK_INTERFACE_STYLE", "light"}};

// A state folder with a snapshot and two days of history of two windows.
void writeState(const fs::path& dir) {
  Snapshot s;
  s.readAt = now;
  s.limits = {{Agent::claude, "5h", 42, now + Seconds(7500), 18000, std::nullopt},
              {Agent::codex, "Weekly", 91, now + Seconds(343000), 604800, std::nullopt}};
  ASSERT_FALSE(SnapshotStore(dir).write(s));
  std::string lines;
  for (int h = 48; h >= 0; h -= 6)
    for (const UsageLimit& l : s.limits)
      lines += *History::encode(
                   {now - Seconds(h * 3600), l.id(), l.percentUsed * (48 - h) / 48, l.resetsAt}) +
               "\n";
  testing::writeFile(dir / History::fileName, lines);
}

// The pixel size a PNG file's header gives.
std::pair<int, int> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto word = [&](size_t at) {
    return (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
           (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
  };
  return {int(word(16)), int(word(20))};
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> chart(const TempDir& state, std::vector<std::string> words) {
  std::vector<std::string> argv = {
      tidemark(), "chart", "--dir", state.path().string(), "--now", ISODate::format(now)};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

TEST(ChartCommand, DrawsTheHistoryAsPngOrSvgAndReplacesTheFileWhole) {
  TempDir state, out;
  writeState(state.path());
  const auto png = run(chart(state, {"-o", (out / "week.png").string()}), environment);
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.err, "");
  EXPECT_EQ(pngSize(testing::readFile(out / "week.png")), std::pair(1440, 720));

  testing::writeFile(out / "week.SVG", "an older picture");
  const auto svg =
      run(chart(state, {"--theme", "dark", "-o", (out / "week.SVG").string()}), environment);
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string text = testing::readFile(out / "week.SVG");
  EXPECT_TRUE(text.starts_with("<?xml")) << text.substr(0, 40);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("width=\"720\""), std::string::npos);
  // Nothing is left beside the pictures, and the state folder is only read.
  EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"week.SVG", "week.png"}));
  EXPECT_EQ(namesIn(state.path()), (std::vector<std::string>{"history.jsonl", "snapshot.json"}));

  // The laid-out picture names its parts: each window's line, pace and legend.
  const auto dump = run(chart(state, {"--dump"}), environment);
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* part :
       {"\"component\":\"ChartLine\",\"id\":\"claude|5h\"",
        "\"component\":\"ChartPace\",\"id\":\"codex|Weekly\"", "\"text\":\"Codex · Weekly  91%\""})
    EXPECT_NE(dump.out.find(part), std::string::npos) << part;

  const auto nowhere = run(chart(state, {"-o", (out / "none/week.png").string()}), environment);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(nowhere.err.starts_with("tidemark chart: cannot write " +
                                      (out / "none/week.png").string() + ": "))
      << nowhere.err;

  // A damaged snapshot still gives the history's picture, and says what it lacks.
  testing::writeFile(state / "snapshot.json", "{\"limits\":");
  const auto damaged = run(chart(state, {"-o", (out / "week.png").string()}), environment);
  EXPECT_EQ(damaged.status, 0);
  EXPECT_EQ(damaged.err, "tidemark chart: " + (state / "snapshot.json").string() +
                             " is unreadable; the windows are drawn without their lengths, pace "
                             "or forecast\n");
}

TEST(ChartCommand, WithoutHistoryThePictureSaysSoAndTheCommandSucceeds) {
  TempDir state, out;
  const auto r = run(chart(state, {"-o", (out / "week.png").string()}), environment);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tidemark chart: no history yet in " + state.path().string() +
                       ": the daemon records it as it runs (tidemark install)\n");
  EXPECT_EQ(pngSize(testing::readFile(out / "week.png")), std::pair(1440, 720));
}

TEST(ChartCommand, BadUsageAndUnknownWindowsAreNamed) {
  TempDir state, out;
  writeState(state.path());
  const std::string file = (out / "week.png").string();
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-o", (out / "week.jpg").string()},
       2,
       "tidemark chart: the output must end in .png or .svg, not " + (out / "week.jpg").string() +
           "\n"},
      {{"--days", "0", "-o", file},
       2,
       "tidemark chart: --days takes a whole number from 1 to 35, not 0\n"},
      {{"--dump", "-o", file}, 2, "tidemark chart: --dump prints the picture; leave out -o\n"},
      {{"--window", "codex|Weeky", "--window", "claude|5h", "-o", file},
       1,
       "tidemark chart: --window codex|Weeky is no known window; the closest is codex|Weekly; the "
       "known ones: claude|5h, codex|Weekly\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(chart(state, c.words), environment);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(file)) << c.err;
  }
  const auto r = run(chart(state, {"-o"}), environment);
  EXPECT_EQ(r.status, 2);
  // A known window in another case is drawn.
  const auto chosen = run(chart(state, {"--window", "CODEX|weekly", "-o", file}), environment);
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace tidemark
