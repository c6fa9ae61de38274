#include <gtest/gtest.h>

#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "widget/WidgetSettings.hpp"

namespace tidemark::widget {
namespace {

using testing::TempDir;
using WidgetSettings::Overrides;

std::vector<WindowEntity> windows(std::initializer_list<const char*> ids) {
  std::vector<WindowEntity> list;
  for (const char* id : ids) list.push_back(*WindowEntity::fromID(id));
  return list;
}

// Window ids are checked against the stored snapshot's windows: an empty shared folder offers the
// sample's.
struct SampleWindows {
  TempDir shared;
  testing::ScopedVariable container{"TIDEMARK_GROUP_CONTAINER", shared.path().c_str()};
};

TEST(WidgetSettings, SizesOverTheWholeWidgetAndFlagsOverTheFile) {
  SampleWindows sample;
  TempDir dir;
  testing::writeFile(dir / "widget.conf",
                     "# mine\n[widget]\ntheme=dark\nwindows=claude|5h;codex|Weekly \u00B7 Spark\n"
                     "[large]\nshow-active=false\nwindows=\n[small]\ntheme=light\n");
  const auto settings = WidgetSettings::read(dir / "widget.conf");
  EXPECT_TRUE(settings.problems.empty());

  const auto medium = WidgetSettings::configurationFor(WidgetFamily::medium, settings, {});
  EXPECT_EQ(medium,
            (ConfigureTidemarkWidget{WidgetThemeOption::dark,
                                     windows({"claude|5h", "codex|Weekly \u00B7 Spark"}), true}));
  const auto large = WidgetSettings::configurationFor(WidgetFamily::large, settings, {});
  EXPECT_EQ(large,
            (ConfigureTidemarkWidget{WidgetThemeOption::dark, std::vector<WindowEntity>{}, false}))
      << "an empty list chooses no window: every window shows";
  EXPECT_EQ(WidgetSettings::configurationFor(WidgetFamily::small, settings, {}).theme,
            WidgetThemeOption::light);

  const Overrides flags{WidgetThemeOption::system, windows({"cursor|Monthly"}), std::nullopt};
  EXPECT_EQ(
      WidgetSettings::configurationFor(WidgetFamily::large, settings, flags),
      (ConfigureTidemarkWidget{WidgetThemeOption::system, windows({"cursor|Monthly"}), false}));
}

TEST(WidgetSettings, AMissingFileIsTheDefaults) {
  TempDir dir;
  const auto settings = WidgetSettings::read(dir / "none.conf");
  EXPECT_EQ(settings, WidgetSettings::Settings{});
  EXPECT_EQ(WidgetSettings::configurationFor(WidgetFamily::large, settings, {}),
            ConfigureTidemarkWidget{});
}

TEST(WidgetSettings, UnusableValuesAreSkippedWithAProblemEach) {
  SampleWindows sample;
  TempDir dir;
  testing::writeFile(dir / "widget.conf",
                     "[widget]\ntheme=Dark\nwindows=claude|5h;nobody|5h;Codex|weeky\n"
                     "show-active=maybe\ncolour=red\n[huge]\n");
  const auto settings = WidgetSettings::read(dir / "widget.conf");
  EXPECT_EQ(settings.everySize,
            (Overrides{std::nullopt, windows({"claude|5h", "Codex|weeky"}), std::nullopt}));
  ASSERT_EQ(settings.problems.size(), 6u);
  const std::string at = (dir / "widget.conf").string();
  EXPECT_EQ(settings.problems[0],
            at + ": unknown group [huge] (known: widget, small, medium, large)");
  EXPECT_EQ(settings.problems[1],
            at + " [widget]: unknown key colour (known: theme, windows, show-active, hidden)");
  EXPECT_EQ(settings.problems[2], at + " [widget]: theme takes system, dark or light, not Dark");
  EXPECT_EQ(settings.problems[3],
            at + " [widget]: windows: nobody|5h is not a window id (agent|title, e.g. claude|5h)");
  EXPECT_EQ(settings.problems[4], at + " [widget]: windows: Codex|weeky is no known window; the "
                                       "closest is codex|Weekly");
  EXPECT_EQ(settings.problems[5].rfind(at + " [widget]: show-active takes true or false", 0), 0u)
      << settings.problems[5];

  // GLib unescapes a value's "\n": the problem quoting it stays one line.
  testing::writeFile(dir / "widget.conf", "[widget]\ntheme=dark\\nforged line\n");
  EXPECT_EQ(WidgetSettings::read(dir / "widget.conf").problems,
            std::vector<std::string>{at + " [widget]: theme takes system, dark or light, not "
                                          "dark\uFFFDforged line"});

  testing::writeFile(dir / "widget.conf", "theme=dark\n");
  const auto broken = WidgetSettings::read(dir / "widget.conf");
  ASSERT_EQ(broken.problems.size(), 1u);
  EXPECT_EQ(broken.everySize, Overrides{});
}

TEST(WidgetSettings, AnUnusableHiddenValueSpoilsNoOtherSize) {
  TempDir dir;
  testing::writeFile(dir / "widget.conf",
                     "[small]\nhidden=maybe\n[medium]\nhidden=true\n[large]\nhidden=false\n");
  const auto settings = WidgetSettings::read(dir / "widget.conf");
  EXPECT_EQ(settings.hidden, std::set<WidgetFamily>{WidgetFamily::medium});
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_NE(settings.problems[0].find("[small]: hidden takes true or false"), std::string::npos)
      << settings.problems[0];
}

TEST(WidgetSettings, DefaultPathFollowsXdgConfigHome) {
  {
    testing::ScopedVariable config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(WidgetSettings::defaultPath(), "/srv/config/tidemark/widget.conf");
  }
  testing::ScopedVariable relative("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(WidgetSettings::defaultPath().filename(), "widget.conf");
  EXPECT_EQ(WidgetSettings::defaultPath().parent_path().parent_path().filename(), ".config");
}

}  // namespace
}  // namespace tidemark::widget

namespace tidemark::widget {
namespace {

TEST(WidgetSettings, AChangeKeepsTheRestOfTheFileAndReadsBack) {
  testing::TempDir dir;
  const auto path = dir / "config/widget.conf";
  ASSERT_TRUE(WidgetSettings::change(path, "widget", "theme", "dark"));  // no file yet
  testing::writeFile(path, testing::readFile(path) + "# mine\n[large]\nshow-active=false\n");
  ASSERT_TRUE(WidgetSettings::change(path, "small", "hidden", "true"));
  ASSERT_TRUE(WidgetSettings::change(path, "large", "show-active", std::nullopt));
  ASSERT_TRUE(WidgetSettings::change(path, "medium", "theme", std::nullopt));  // nothing to do
  const auto settings = WidgetSettings::read(path);
  EXPECT_TRUE(settings.problems.empty());
  EXPECT_EQ(settings.everySize.theme, WidgetThemeOption::dark);
  EXPECT_EQ(settings.hidden, std::set<WidgetFamily>{WidgetFamily::small});
  EXPECT_FALSE(settings.bySize.at(WidgetFamily::large).showsActive);
  EXPECT_NE(testing::readFile(path).find("# mine"), std::string::npos);

  // A file with a NUL byte is no text: GLib would cut the value there when writing it back.
  const std::string binary = std::string("[widget]\nwindows=claude|5h\r") + '\0' + "codex|5h\n";
  testing::writeFile(path, binary);
  EXPECT_FALSE(WidgetSettings::change(path, "widget", "theme", "dark"));
  EXPECT_EQ(testing::readFile(path), binary);

  testing::writeFile(path, "[medium]\nhidden=maybe\n");
  EXPECT_EQ(WidgetSettings::read(path).problems.size(), 1u);
  EXPECT_FALSE(WidgetSettings::change(dir / "config", "small", "hidden", "true"));  // a folder
}

}  // namespace
}  // namespace tidemark::widget
