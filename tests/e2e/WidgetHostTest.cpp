// tidemark-widget timeline, windows, and render and dump through the timeline provider, run as
// the desktop host and a user run them.
#include <gtest/gtest.h>
#include <simdjson.h>

#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;
using testing::TempDir;

std::string widget() {
  return testing::builtProgram("apps/tidemark-widget/tidemark-widget");
}

// A shared container, with the sample stored or nothing, and a fixed system appearance.
struct Container {
  TempDir tmp;
  std::string dir = (tmp / "group").string();
  std::map<std::string, std::string> env = {{"TIDEMARK_INTERFACE_STYLE", "Dark"},
                                            {"TIDEMARK_LOG_STDERR", "1"}};

  void storeSample() { ASSERT_FALSE(SnapshotStore(dir).write(Snapshot::sample(currentDate()))); }
  testing::RunResult widgetHost(std::vector<std::string> args) const {
    args.insert(args.begin(), widget());
    return run(args, env);
  }
};

TEST(WidgetTimeline, PrintsFourEntriesOfOneDocumentAndLogsTheLine) {
  Container c;
  c.storeSample();
  const auto r =
      c.widgetHost({"timeline", "--family", "large", "--dir", c.dir, "--theme", "dark", "--window",
                    "cursor|gone", "--window", "claude|5h", "--hide-active", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tidemark-widget timeline: --window cursor|gone is no known window; the closest is "
            "cursor|Monthly\nlarge: theme=dark windows=2 active=false snapshot=read\n");
  simdjson::dom::parser parser;
  const auto doc = parser.parse(r.out);
  EXPECT_EQ(std::string_view(doc["reload"]), "atEnd");
  EXPECT_EQ(
      std::string_view(doc["summary"]),
      "Show Cursor \u00B7 gone, Claude \u00B7 5h; Show active conversations: off; Theme: Dark");
  std::vector<Date> dates;
  for (auto entry : doc["entries"].get_array()) {
    dates.push_back(*ISODate::parse(std::string_view(entry["date"])));
    EXPECT_EQ(std::string_view(entry["snapshot"]), "read");
    EXPECT_EQ(std::string_view(entry["scheme"]), "dark");
    EXPECT_TRUE(bool(entry["systemIsDark"]));
    EXPECT_EQ(simdjson::to_string(entry["selection"]),
              R"({"windowIDs":["claude|5h","cursor|gone"],"showsActive":false})");
  }
  ASSERT_EQ(dates.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    const double apart = (dates[i] - dates[i - 1]).count();
    EXPECT_TRUE(apart >= 899 && apart <= 901) << apart;  // whole seconds in the text
  }
}

TEST(WidgetTimeline, WithoutADocumentTheEntriesCarryNone) {
  Container c;
  c.env["TIDEMARK_INTERFACE_STYLE"] = "light";
  const auto r = c.widgetHost({"timeline", "--family", "small", "--dir", c.dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "small: theme=system windows=0 active=true snapshot=none\n");
  const std::string tail = "  snapshot none  scheme none  system light  windows all  active on\n";
  size_t lines = 0;
  for (size_t at = r.out.find(tail); at != std::string::npos; at = r.out.find(tail, at + 1))
    ++lines;
  EXPECT_EQ(lines, 4u) << r.out;
  EXPECT_TRUE(r.out.starts_with("small: Show Windows; Theme: System\nentry 0  ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("reload atEnd\n")) << r.out;
}

// GNOME's own setting, read through GSettings when neither the variable nor a portal answers.
TEST(WidgetTimeline, ReadsGnomesColorSchemeWithoutAPortal) {
  for (const auto& [value, dark] :
       {std::pair{"'prefer-dark'", true}, std::pair{"'default'", false}}) {
    Container c;
    testing::writeFile(c.tmp / "config/glib-2.0/settings/keyfile",
                       std::string("[org/gnome/desktop/interface]\ncolor-scheme=") + value + "\n");
    c.env = {{"TIDEMARK_INTERFACE_STYLE", ""},
             {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (c.tmp / "no-bus").string()},
             {"GSETTINGS_BACKEND", "keyfile"},
             {"XDG_CONFIG_HOME", (c.tmp / "config").string()}};
    const auto r = c.widgetHost({"timeline", "--family", "medium", "--dir", c.dir, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(dark ? "\"systemIsDark\":true" : "\"systemIsDark\":false"),
              std::string::npos)
        << value << r.out;
  }
}

TEST(WidgetWindows, OffersTheStoredWindowsOrTheSamples) {
  Container c;
  const auto sample = c.widgetHost({"windows", "--dir", c.dir});
  ASSERT_EQ(sample.status, 0) << sample.err;
  EXPECT_TRUE(sample.out.starts_with(
      "claude|5h                   Claude \u00B7 5h\n"
      "claude|Weekly \u00B7 all models  Claude \u00B7 Weekly \u00B7 all models\n"))
      << sample.out;
  Snapshot mine;
  mine.limits = {{Agent::codex, "Weekly", 3, std::nullopt, 604800, std::nullopt}};
  ASSERT_FALSE(SnapshotStore(c.dir).write(mine));
  const auto json = c.widgetHost({"windows", "--dir", c.dir, "--json"});
  EXPECT_EQ(json.out,
            R"([{"id":"codex|Weekly","agent":"codex","title":"Weekly","display":"Codex · Weekly"}])"
            "\n");
  // A title from an agent's file cannot move the terminal's cursor.
  mine.limits[0].title = "Weekly\x1b[2J";
  ASSERT_FALSE(SnapshotStore(c.dir).write(mine));
  EXPECT_EQ(c.widgetHost({"windows", "--dir", c.dir}).out,
            "codex|Weekly\uFFFD[2J  Codex \u00B7 Weekly\uFFFD[2J\n");
}

TEST(WidgetDump, AsksTheProviderForTheRequestedEntry) {
  Container c;  // no document stored
  c.env["TIDEMARK_LOG_STDERR"] = "";
  const struct {
    std::vector<std::string> args;
    bool sample;
    std::string ground;
  } cases[] = {
      // The placeholder ignores the configuration: the sample on the system's (dark) ground.
      {{"--request", "placeholder", "--theme", "light", "--window", "codex|5h"}, true, "#1c1c1fff"},
      {{"--request", "snapshot", "--preview", "--theme", "light"}, true, "#ffffffff"},
      {{"--request", "snapshot"}, false, "#1c1c1fff"},
      {{"--request", "timeline", "--preview", "--entry", "3"}, false, "#1c1c1fff"},
      {{}, false, "#1c1c1fff"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {"dump", "--family", "large", "--dir", c.dir};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const auto r = c.widgetHost(args);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(k.args) << r.err;
    EXPECT_EQ(r.out.find("tidemark://focus?pid=1") != std::string::npos, k.sample)
        << ::testing::PrintToString(k.args);
    EXPECT_EQ(r.out.find("NothingYet") == std::string::npos, k.sample)
        << ::testing::PrintToString(k.args);
    EXPECT_NE(r.out.find("\"color\":\"" + k.ground + "\""), std::string::npos)
        << ::testing::PrintToString(k.args);
  }
}

TEST(WidgetDump, NowMovesTheTimelinesEntryAndKeepsItsDistance) {
  Container c;
  const Date readAt = dateFromSeconds(1'800'000'000);
  ASSERT_FALSE(SnapshotStore(c.dir).write(Snapshot::sample(readAt)));
  const std::string at = ISODate::format(readAt);
  const auto first = c.widgetHost({"dump", "--dir", c.dir, "--now", at});
  const auto second = c.widgetHost({"dump", "--dir", c.dir, "--now", at, "--entry", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  // The second entry is judged 900 seconds after the document was read: it is stale by then.
  EXPECT_EQ(first.out.find("\"text\":\"as of "), std::string::npos);
  EXPECT_NE(second.out.find("\"text\":\"as of "), std::string::npos);
}

TEST(WidgetHost, UsageErrorsAndHelp) {
  Container c;
  const std::string doc = (c.tmp / "snapshot.json").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"timeline"}, 2, "tidemark-widget timeline: give one --family: small, medium or large\n"},
      {{"timeline", "--family", "small", "--family", "large"},
       2,
       "tidemark-widget timeline: give one --family: small, medium or large\n"},
      {{"timeline", "--family", "tiny"},
       2,
       "tidemark-widget timeline: --family takes small, medium or large, not tiny\n"},
      {{"timeline", "--family", "small", "--theme", "Dark"},
       2,
       "tidemark-widget timeline: --theme takes system, dark or light, not Dark\n"},
      {{"timeline", "--family", "small", "--window", "5h"},
       2,
       "tidemark-widget timeline: --window takes an agent's window as agent|title (" +
           rawValueList(", ", " or ") + ", then\nthe window's title, e.g. claude|5h), not 5h\n"},
      {{"run", "--family", "huge"},
       2,
       "tidemark-widget run: --family takes small, medium or large, not huge\n"},
      {{"windows", "--family", "small"}, 2, "tidemark-widget windows: unknown option --family\n"},
      {{"dump", "--request", "now"},
       2,
       "tidemark-widget: --request takes placeholder, snapshot or timeline, not now\n"},
      {{"dump", "--entry", "4"}, 2, "tidemark-widget: --entry takes 0, 1, 2 or 3, not 4\n"},
      {{"dump", "--request", "snapshot", "--entry", "1"},
       2,
       "tidemark-widget: --entry picks an entry of a timeline; only --request timeline has four\n"},
      {{"dump", "--file", doc, "--preview"},
       2,
       "tidemark-widget: --file draws a document without the provider; leave out --request, "
       "--preview and --entry\n"},
      {{"run", "--dir", c.dir},
       1,
       "tidemark-widget run: cannot open a display (DISPLAY leads to none; on Wayland the widget "
       "needs the layer-shell protocol or XWayland)\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> argv = {widget()};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    const auto r = run(argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.status, k.status) << ::testing::PrintToString(k.args) << r.err;
    EXPECT_EQ(r.err, k.err) << ::testing::PrintToString(k.args);
  }
  const auto help = run({widget(), "--help"});
  for (const char* command : {"render", "dump", "timeline", "windows", "run"}) {
    const auto at = help.out.find(std::string("  ") + command + " ");
    ASSERT_NE(at, std::string::npos) << command;
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(".")) << "not a whole sentence: " << line;
  }
  EXPECT_NE(run({widget(), "run", "--help"}).out.find("widget.conf"), std::string::npos);
}

}  // namespace
}  // namespace tidemark
