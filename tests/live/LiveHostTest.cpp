// The live host on a desktop of the test's own making: where a new surface goes, what the host
// asks of its one list of surfaces when a size is hidden from its menu and shown again, on a
// desktop whose surfaces keep their place while hidden (X11 windows) and on one whose surfaces
// end (layer surfaces), and how a menu choice reaches every size.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <stdexcept>
#include <string>

#include "apps/tidemark-widget/live/LiveHost.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::widget::WidgetPlacement {

// Points print as the failures compare them.
void PrintTo(const Point& p, std::ostream* out) {
  *out << p.x << ", " << p.y;
}

}  // namespace tidemark::widget::WidgetPlacement

namespace tidemark {
namespace {

using cli::WidgetOutput;
using cli::WidgetSurface;
using widget::WidgetFamily;
using widget::WidgetPlacement::Point;

// One surface the host had made, as the test sees it (also once it has ended).
struct Made {
  WidgetFamily family;
  Point at;
  widget::ConfigureTidemarkWidget configuration;
  WidgetOutput::Events events;
  WidgetSurface* surface = nullptr;  // while it lives
  bool shown = false;
};

class StandInSurface : public WidgetSurface {
 public:
  StandInSurface(Made& made, bool keepsPlace) : made_(made), keepsPlace_(keepsPlace) {}
  ~StandInSurface() override { made_.surface = nullptr; }

  WidgetFamily family() const override { return made_.family; }
  const widget::ConfigureTidemarkWidget& configuration() const override {
    return made_.configuration;
  }
  bool shown() const override { return made_.shown; }
  void show() override { made_.shown = true; }
  bool hide() override {
    made_.shown = false;
    return keepsPlace_;
  }
  void configure(widget::ConfigureTidemarkWidget configuration) override {
    made_.configuration = std::move(configuration);
  }
  void reloadTimeline() override {}

 private:
  Made& made_;
  bool keepsPlace_;
};

// A desktop of one 1280 × 720 screen whose surfaces are recorded in `made`.
class StandInOutput : public WidgetOutput {
 public:
  StandInOutput(std::deque<Made>& made, bool keepsPlace) : made_(made), keepsPlace_(keepsPlace) {}

  void start(std::function<void()>) override {}
  std::unique_ptr<WidgetSurface> create(WidgetFamily family,
                                        widget::ConfigureTidemarkWidget configuration, Point at,
                                        Events events) override {
    Made& made = made_.emplace_back(Made{family, at, std::move(configuration), std::move(events)});
    auto surface = std::make_unique<StandInSurface>(made, keepsPlace_);
    made.surface = surface.get();
    return surface;
  }
  void flush() override {}

 protected:
  Placing placing() override { return {1, {0, 0, 1280, 720}, {{0, 0, 1280, 720}}}; }

 private:
  std::deque<Made>& made_;
  bool keepsPlace_;
};

// The surface of `family` made last.
Made& madeOf(std::deque<Made>& made, WidgetFamily family) {
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    if (it->family == family) return *it;
  throw std::runtime_error("no surface of that size was made");
}

// A right click on `made`'s surface, and the menu's item titled `title` chosen.
void choose(Made& made, const std::string& title) {
  ASSERT_NE(made.surface, nullptr);
  const WidgetOutput::Menu menu = made.events.menu(*made.surface);
  for (const cli::MenuItem& item : menu.items)
    if (item.title == title) return menu.chosen(item.action);
  FAIL() << "no item " << title;
}

struct LiveHostSurfaces : ::testing::Test {
  testing::TempDir tmp;
  testing::ScopedVariable style{"TIDEMARK_INTERFACE_STYLE", "Light"};
  std::filesystem::path settings = tmp / "widget.conf";
  std::deque<Made> made;

  cli::LiveHost host(bool keepsPlace) {
    return cli::LiveHost(std::make_unique<StandInOutput>(made, keepsPlace), tmp.path(), settings);
  }
  bool hiddenInSettings(WidgetFamily family) {
    std::error_code error;
    if (!std::filesystem::exists(settings, error)) return false;
    return widget::WidgetSettings::read(settings).hidden.contains(family);
  }
};

TEST_F(LiveHostSurfaces, ASizeGoesWhereItWasLeftWhileThatIsOnTheScreenElseIntoTheStack) {
  const Point stacked = [&] {
    host(true).show({WidgetFamily::small}, {});
    return made.back().at;
  }();
  const struct {
    Point left;
    bool taken;
  } places[] = {
      {{100, 300}, true},
      {{1200, 600}, true},   // partly off, still shown
      {{3000, 300}, false},  // on a screen that was wider
      {{100, -400}, false},
  };
  const auto positions = widget::WidgetPlacement::file(tmp.path());
  for (const auto& c : places) {
    ASSERT_TRUE(widget::WidgetPlacement::remember(positions, WidgetFamily::small, c.left));
    host(true).show({WidgetFamily::small}, {});
    EXPECT_EQ(made.back().at, c.taken ? c.left : stacked);
  }
}

TEST_F(LiveHostSurfaces, AHiddenSizeLeavesTheOthersAndComesBackOnlyWhenNamed) {
  for (const bool keepsPlace : {true, false}) {
    SCOPED_TRACE(keepsPlace ? "surfaces kept while hidden" : "surfaces that end when hidden");
    made.clear();
    std::filesystem::remove(settings);
    cli::LiveHost live = host(keepsPlace);
    live.show({}, {});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(live.shownCount(), 3u);

    choose(madeOf(made, WidgetFamily::medium), "Hide this size");
    EXPECT_EQ(live.shownCount(), 2u);
    EXPECT_TRUE(hiddenInSettings(WidgetFamily::medium));
    EXPECT_EQ(madeOf(made, WidgetFamily::medium).surface != nullptr, keepsPlace);
    EXPECT_TRUE(madeOf(made, WidgetFamily::small).shown);
    EXPECT_TRUE(madeOf(made, WidgetFamily::large).shown);

    // Every size that is not hidden: the hidden one stays away.
    live.show({}, {});
    EXPECT_EQ(live.shownCount(), 2u);
    EXPECT_EQ(made.size(), 3u);

    // Named, it is shown again: the same surface where one was kept, else a new one.
    live.show({WidgetFamily::medium}, {});
    EXPECT_EQ(live.shownCount(), 3u);
    EXPECT_EQ(made.size(), keepsPlace ? 3u : 4u);
    EXPECT_TRUE(madeOf(made, WidgetFamily::medium).shown);
    EXPECT_FALSE(hiddenInSettings(WidgetFamily::medium));
  }
}

TEST_F(LiveHostSurfaces, AThemeChosenInOneSizesMenuHoldsForEverySizeOverItsFlag) {
  cli::LiveHost live = host(true);
  live.show({}, {.theme = widget::WidgetThemeOption::light});
  choose(madeOf(made, WidgetFamily::small), "Theme: Dark");
  for (const Made& m : made)
    EXPECT_EQ(m.configuration.theme, widget::WidgetThemeOption::dark) << familyName(m.family);
  EXPECT_EQ(widget::WidgetSettings::read(settings).everySize.theme,
            widget::WidgetThemeOption::dark);
}

}  // namespace
}  // namespace tidemark
