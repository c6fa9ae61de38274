#include <gtest/gtest.h>

#include "tests/support/TestSupport.hpp"
#include "widget/WidgetPlacement.hpp"

namespace tidemark::widget::WidgetPlacement {
namespace {

TEST(WidgetPlacement, StacksTheSizesAtTheTopRightAndStartsAColumnWhenOutOfRoom) {
  const Rect small{0, 0, 170, 170}, medium{0, 0, 364, 170}, large{0, 0, 364, 382};
  const std::vector<Rect> three = {small, medium, large};
  const struct {
    Rect area;
    int gap;
    std::vector<Point> expected;
  } cases[] = {
      // 24 + 170 + 24 + 170 + 24 + 382 + 24 = 818: one column.
      {{0, 0, 1920, 1080}, 24, {{1726, 24}, {1532, 218}, {1532, 412}}},
      {{1920, 30, 1280, 818}, 24, {{3006, 54}, {2812, 248}, {2812, 442}}},
      // 817 high: the large size starts a column left of the widest in the first.
      {{0, 0, 1920, 817}, 24, {{1726, 24}, {1532, 218}, {1144, 24}}},
      {{0, 0, 3840, 2160}, 48, {{3622, 48}, {3428, 266}, {3428, 484}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(defaultStack(three, c.area, c.gap), c.expected) << c.area.height;
  // A column's first window stays, however little room there is.
  EXPECT_EQ(defaultStack(std::vector<Rect>{large}, {0, 0, 640, 300}, 24),
            (std::vector<Point>{{252, 24}}));
}

TEST(WidgetPlacement, APositionCountsAsOnScreenWhenEnoughOfItLiesOnOneMonitor) {
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    Rect place;
    bool on;
  } cases[] = {
      {{100, 100, 170, 170}, true},    {{1900, 100, 170, 170}, true},  // across two monitors
      {{1888, -138, 170, 170}, true},                                  // 32 × 32 in a corner
      {{1889, -139, 170, 170}, false},                                 // 31 × 31
      {{3200, 0, 170, 170}, false},     // right of everything (a monitor unplugged)
      {{3100, 1000, 170, 170}, false},  // 24 pixels high on the smaller monitor
      {{-500, -500, 170, 170}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(onScreen(c.place, monitors), c.on) << c.place.x << "," << c.place.y;
  EXPECT_FALSE(onScreen({0, 0, 10, 10}, {}));
}

TEST(WidgetPlacement, RemembersEachSizesPositionAndReadsThemBack) {
  testing::TempDir tmp;
  const auto path = file(tmp / "state");
  EXPECT_TRUE(read(path).empty());
  ASSERT_TRUE(remember(path, WidgetFamily::large, {1200, 40}));
  ASSERT_TRUE(remember(path, WidgetFamily::small, {-20, 7}));
  ASSERT_TRUE(remember(path, WidgetFamily::large, {1100, 50}));
  EXPECT_EQ(read(path),
            (Positions{{WidgetFamily::small, {-20, 7}}, {WidgetFamily::large, {1100, 50}}}));
  // A damaged value is no position; the other sizes still count.
  testing::writeFile(path, "[small]\nx=abc\ny=1\n[medium]\nx=5\ny=6\n[large]\nx=1\n");
  EXPECT_EQ(read(path), (Positions{{WidgetFamily::medium, {5, 6}}}));
}

// The file is read and written as every file of the state folder: a link in its place is no
// file of ours and is not followed, and the file it points at stays as it was.
TEST(WidgetPlacement, ALinkInPlaceOfTheFileIsNotFollowed) {
  testing::TempDir tmp;
  const std::string elsewhere = "[small]\nx=5\ny=6\n";
  testing::writeFile(tmp / "elsewhere.conf", elsewhere);
  const auto path = file(tmp / "state");
  std::filesystem::create_directories(tmp / "state");
  std::filesystem::create_symlink(tmp / "elsewhere.conf", path);
  EXPECT_TRUE(read(path).empty());
  ASSERT_TRUE(remember(path, WidgetFamily::large, {1, 2}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read(path), (Positions{{WidgetFamily::large, {1, 2}}}));
  EXPECT_EQ(testing::readFile(tmp / "elsewhere.conf"), elsewhere);
}

}  // namespace
}  // namespace tidemark::widget::WidgetPlacement
