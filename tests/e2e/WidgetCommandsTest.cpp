// tidemark-widget render and dump, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;

std::string widget() {
  return testing::builtProgram("apps/tidemark-widget/tidemark-widget");
}

const Date now = dateFromSeconds(1'800'000'000);

// A shared folder holding the sample snapshot read at `now`.
struct SampleFolder {
  testing::TempDir tmp;
  std::string dir = (tmp / "group").string();
  SampleFolder() { EXPECT_FALSE(SnapshotStore(dir).write(Snapshot::sample(now))); }
};

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
  const auto word = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
  return {word(16), word(20)};
}

TEST(WidgetRender, DrawsEachSizeAtItsScale) {
  SampleFolder sample;
  const std::string at = ISODate::format(now + Seconds(60));
  const std::vector<std::tuple<std::string, std::string, uint32_t, uint32_t>> cases = {
      {"small", "2", 340, 340},
      {"medium", "2", 728, 340},
      {"large", "2", 728, 764},
      {"medium", "1", 364, 170},
      {"large", "3", 1092, 1146}};
  for (const auto& [family, scale, width, height] : cases) {
    const auto file = sample.tmp / (family + scale + ".png");
    const auto r = run({widget(), "render", "--family", family, "--scale", scale, "--dir",
                        sample.dir, "--now", at, "-o", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pngSize(testing::readFile(file)), std::make_pair(width, height)) << family << scale;
  }
  const auto svg = sample.tmp / "w.svg";
  ASSERT_EQ(run({widget(), "render", "--dir", sample.dir, "-o", svg.string()}).status, 0);
  EXPECT_NE(testing::readFile(svg).find("<svg"), std::string::npos);
}

TEST(WidgetDump, PrintsTheLaidOutTree) {
  SampleFolder sample;
  const std::string later = ISODate::format(now + Seconds(3600));
  const auto large = run({widget(), "dump", "--family", "large", "--file",
                          sample.dir + "/snapshot.json", "--now", later, "--theme", "dark"});
  ASSERT_EQ(large.status, 0) << large.err;
  for (const char* part :
       {"\"component\":\"LargeView\"", "\"component\":\"Note\"", "\"text\":\"as of ",
        "\"url\":\"tidemark://focus?pid=1\"", "\"text\":\"Active\"", "\"color\":\"#1c1c1fff\""})
    EXPECT_NE(large.out.find(part), std::string::npos) << part;

  const auto hidden =
      run({widget(), "dump", "--family", "large", "--dir", sample.dir, "--hide-active", "--now",
           later, "--window", "claude|5h", "--window", "codex|Weekly"});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_EQ(hidden.out.find("ConversationRow"), std::string::npos);
  EXPECT_NE(hidden.out.find("\"id\":\"codex|Weekly\""), std::string::npos);
  EXPECT_EQ(hidden.out.find("\"id\":\"cursor|Monthly\""), std::string::npos);
}

TEST(WidgetDump, FollowsTheSystemAppearanceUnderTheSystemTheme) {
  SampleFolder sample;
  const auto dark =
      run({widget(), "dump", "--dir", sample.dir}, {{"TIDEMARK_INTERFACE_STYLE", "Dark"}});
  EXPECT_NE(dark.out.find("\"color\":\"#1c1c1fff\""), std::string::npos);
  const auto forced = run({widget(), "dump", "--dir", sample.dir, "--theme", "light"},
                          {{"TIDEMARK_INTERFACE_STYLE", "Dark"}});
  EXPECT_NE(forced.out.find("\"color\":\"#ffffffff\""), std::string::npos);
}

TEST(WidgetDump, NoSnapshotDrawsTheEmptyState) {
  testing::TempDir tmp;
  const auto r = run({widget(), "dump", "--family", "small", "--dir", (tmp / "none").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tidemark-widget: no snapshot; drawing the empty state\n");
  EXPECT_NE(r.out.find("\"component\":\"NothingYet\""), std::string::npos);
  EXPECT_NE(r.out.find("\"text\":\"Run tidemark install\""), std::string::npos);
  // While the companion holds its lock in the folder, the widget waits for its first reading.
  testing::writeFile(tmp / "daemon.lock", std::to_string(getpid()) + "\n");
  const int lock = open((tmp / "daemon.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const auto waiting = run({widget(), "dump", "--family", "small", "--dir", tmp.path().string()});
  close(lock);
  EXPECT_NE(waiting.out.find("\"text\":\"Waiting for the first reading\""), std::string::npos)
      << waiting.out;
}

TEST(WidgetCommands, WindowIdsIgnoreCaseAndMistypedOnesAreNamed) {
  SampleFolder sample;
  for (const char* command : {"dump", "timeline"}) {
    const auto r = run({widget(), command, "--family", "small", "--dir", sample.dir, "--window",
                        "CODEX|weekly", "--window", "codex|Weeky"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("tidemark-widget")) << r.err;
    EXPECT_TRUE(
        r.err.ends_with(": --window codex|Weeky is no known window; the closest is codex|Weekly\n"))
        << r.err;
  }
  const auto chosen =
      run({widget(), "dump", "--family", "small", "--dir", sample.dir, "--window", "CODEX|weekly"});
  EXPECT_NE(chosen.out.find("\"text\":\"91%\""), std::string::npos) << "Codex's weekly window";
  EXPECT_EQ(chosen.out.find("\"text\":\"46%\""), std::string::npos) << "not its 5h window";
}

TEST(WidgetCommands, UsageErrorsFailuresAndHelp) {
  SampleFolder sample;
  const std::string png = (sample.tmp / "w.png").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, ""},
      {{"--help"}, 0, ""},
      {{"render", "--help"}, 0, ""},
      {{"dump", "--help"}, 0, ""},
      {{"paint"}, 2, "tidemark-widget: unknown command paint (see tidemark-widget --help)\n"},
      {{"render", "--dir", sample.dir},
       2,
       "tidemark-widget render: -o FILE.png or -o FILE.svg is required\n"},
      {{"render", "--dir", sample.dir, "-o", "w.gif"},
       2,
       "tidemark-widget render: the output must end in .png or .svg, not w.gif\n"},
      {{"render", "--dir", sample.dir, "--scale", "0", "-o", png},
       2,
       "tidemark-widget render: --scale takes a number above 0 and up to 8, not 0\n"},
      {{"dump", "--family", "huge"},
       2,
       "tidemark-widget: --family takes small, medium or large, not huge\n"},
      {{"dump", "--theme", "blue"},
       2,
       "tidemark-widget: --theme takes system, dark or light, not blue\n"},
      {{"dump", "--now", "yesterday"},
       2,
       "tidemark-widget: --now takes an ISO 8601 date-time such as 2026-12-20T11:09:36Z, not "
       "yesterday\n"},
      {{"dump", "--dir", sample.dir, "--file", "x"},
       2,
       "tidemark-widget: give --dir or --file, not both\n"},
      {{"dump", "--bogus"}, 2, "tidemark-widget dump: unknown option --bogus\n"},
      {{"render", "--dir", sample.dir, "-o", (sample.tmp / "no" / "w.png").string()}, 1, ""},
      // A document that is not there is a mistake, not the empty state.
      {{"dump", "--file", sample.dir + "/none.json"},
       1,
       "tidemark-widget: cannot read " + sample.dir + "/none.json\n"},
      {{"render", "--file", sample.dir, "-o", png},
       1,
       "tidemark-widget: cannot read " + sample.dir + "\n"},
      // A damaged document is named with what is wrong with it; the empty state is for a store
      // that has none.
      {{"render", "--file", sample.tmp.path().string() + "/damaged.json", "-o", png},
       1,
       "tidemark-widget: " + sample.tmp.path().string() +
           "/damaged.json is not a snapshot document: limits has the wrong type or value\n"},
  };
  testing::writeFile(sample.tmp / "damaged.json", "{\"limits\": 3}");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {widget()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    }
    if (c.status == 1 && c.err.empty()) {
      EXPECT_TRUE(r.err.starts_with("tidemark-widget render: cannot write ")) << r.err;
    }
  }
  EXPECT_NE(run({widget(), "render", "--help"}).out.find("--window ID"), std::string::npos);
}

}  // namespace
}  // namespace tidemark
