// The live widget on a real Wayland desktop: headless sway with swaybg's wallpaper, foot's
// windows and a pointer device of the test's own, seen through grim.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/live/SwaySession.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::Geometry;
using testing::Screenshot;
using testing::SwaySession;
using testing::within20s;

constexpr uint32_t wallpaper = 0x336699, otherWallpaper = 0x993366, footBackground = 0x00aa00;
// The small size's place on the 1280-point output: 24 points from its top and right.
constexpr Geometry smallWidget = {SwaySession::width - 24 - 170, 24, 170, 170};

// The output's top right corner, where the widgets stack.
constexpr Geometry topRight = {SwaySession::width - 300, 0, 300, 250};

// How many pixels of `g` (in output points) a shot of `region` shows in `color`.
size_t pixelsOf(const Screenshot& s, const Geometry& region, const Geometry& g, uint32_t color) {
  size_t n = 0;
  for (int y = g.y; y < g.y + g.height; ++y)
    for (int x = g.x; x < g.x + g.width; ++x)
      n += s.at(x - region.x, y - region.y) == color;
  return n;
}

// The widget's middle, well inside its rounded corners.
Geometry middleOf(const Geometry& g) {
  return {g.x + 20, g.y + 20, g.width - 40, g.height - 40};
}

// The widget of the session, small, in the dark theme, showing the placeholder of an empty
// container.
class SessionWidget {
 public:
  explicit SessionWidget(SwaySession& session) : session_(session) {
    const auto program = session.program(
        {"apps/tidemark-widget/tidemark-widget", "apps/tidemark-widget/tidemark-widget-live"});
    child_ = session.start(
        {program.string(), "run", "--dir", container().string(), "--family", "small"},
        {{"ASAN_OPTIONS", "detect_leaks=0"}, {"TIDEMARK_INTERFACE_STYLE", "Dark"}});
  }
  ~SessionWidget() {
    kill(child_->pid(), SIGTERM);
    child_->wait();
  }
  std::filesystem::path container() const { return session_.folder("group"); }

 private:
  SwaySession& session_;
  std::unique_ptr<Child> child_;
};

// Whether the widget covers the middle of `g`: not a pixel of it shows `behind` or a window.
bool widgetCovers(const SwaySession& session, const Geometry& g, uint32_t behind) {
  const Screenshot s = session.screenshot(topRight);
  return !s.pixels.empty() && pixelsOf(s, topRight, middleOf(g), behind) == 0 &&
         pixelsOf(s, topRight, middleOf(g), footBackground) == 0;
}

TEST(SwayWidget, IsSeenOverTheWallpaperWhicheverCameFirstAndUnderEveryWindow) {
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  // The wallpaper first, as sway's own configuration starts it: the widget comes over it.
  ASSERT_TRUE(session.startWallpaper(wallpaper));
  SessionWidget widget(session);
  EXPECT_TRUE(within20s([&] { return widgetCovers(session, smallWidget, wallpaper); }));
  // A wallpaper started after the widget stays below it too.
  ASSERT_TRUE(session.startWallpaper(otherWallpaper));
  EXPECT_TRUE(widgetCovers(session, smallWidget, otherWallpaper));

  // A window, tiled over the whole output, covers it.
  const auto foot = session.start({"/usr/bin/foot", "--log-level=warning", "-o", "colors.background=00aa00"});
  EXPECT_TRUE(within20s([&] {
    const Screenshot s = session.screenshot(topRight);
    const Geometry middle = middleOf(smallWidget);
    return !s.pixels.empty() &&
           pixelsOf(s, topRight, middle, footBackground) == size_t(middle.width * middle.height);
  }));
}

}  // namespace
}  // namespace tidemark
