#include <gtest/gtest.h>

#include <cmath>

#include "widget/TrayIcon.hpp"
#include "widget/WidgetLevels.hpp"

namespace tidemark::widget {
namespace {

struct Argb {
  int a, r, g, b;
};

Argb at(const Pixmap& p, int x, int y) {
  const uint32_t v = p.argb[size_t(y) * p.width + x];
  return {int(v >> 24), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)};
}

// The colour `c` at `alpha`, within a step of rounding.
void expectColor(Argb pixel, ui::Rgba c, double alpha, const std::string& where) {
  EXPECT_NEAR(pixel.a, alpha * 255, 2) << where;
  EXPECT_NEAR(pixel.r, c.red * 255, 2) << where;
  EXPECT_NEAR(pixel.g, c.green * 255, 2) << where;
  EXPECT_NEAR(pixel.b, c.blue * 255, 2) << where;
}

TEST(TrayIcon, FillsFromTheBottomWithThePercentInItsLevelColour) {
  using ui::ColorScheme;
  using enum UsageLevel;
  // At 48 pixels the square spans rows 4 to 43 (18 of 22 points); `filledTo` is the first row
  // from the top that the fill covers.
  struct Case {
    double percent;
    ColorScheme scheme;
    UsageLevel level;
    int filledTo;
  } cases[] = {
      {50, ColorScheme::light, low, 24},      {50, ColorScheme::dark, low, 24},
      {70, ColorScheme::light, elevated, 16}, {91, ColorScheme::dark, high, 8},
      {100, ColorScheme::light, high, 4},     {140, ColorScheme::light, high, 4},
      {0, ColorScheme::light, low, 44},       {std::nan(""), ColorScheme::dark, high, 44},
  };
  for (const auto& c : cases) {
    const std::string name =
        std::to_string(c.percent) + (c.scheme == ColorScheme::dark ? " dark" : " light");
    const Pixmap p = TrayIcon::pixmap(c.percent, c.scheme, 48);
    ASSERT_EQ(p.width, 48);
    ASSERT_EQ(p.height, 48);
    ASSERT_EQ(p.argb.size(), 48u * 48u);
    const ui::Rgba colour = WidgetLevels::rgba(c.level, c.scheme);
    EXPECT_EQ(at(p, 1, 1).a, 0) << name << ": outside the square";
    EXPECT_EQ(at(p, 24, 46).a, 0) << name << ": below the square";
    for (int y = 6; y < 42; y += 2) {
      const bool filled = y >= c.filledTo + 1;
      const bool track = y < c.filledTo - 1;
      if (filled) expectColor(at(p, 24, y), colour, 1, name + " row " + std::to_string(y));
      if (track) expectColor(at(p, 24, y), colour, 0.3, name + " row " + std::to_string(y));
    }
  }
}

TEST(TrayIcon, WithoutAWindowTheTrackIsEmptyAndGrey) {
  const Pixmap p = TrayIcon::pixmap(std::nullopt, ui::ColorScheme::light, 48);
  for (int y = 6; y < 42; y += 6) {
    const Argb pixel = at(p, 24, y);
    EXPECT_EQ(pixel.r, pixel.g);
    EXPECT_EQ(pixel.g, pixel.b);
    EXPECT_NEAR(pixel.a, 0.5 * 0.6 * 255, 2);
  }
}

TEST(TrayIcon, OffersEachSize) {
  // Each panel's own size, waybar's 18 pixels among them, so that no host scales one.
  const std::vector<int> wanted = {16, 18, 20, 22, 24, 32, 48, 64};
  auto all = TrayIcon::pixmaps(42, ui::ColorScheme::light);
  ASSERT_EQ(all.size(), wanted.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].width, wanted[i]);
    EXPECT_EQ(all[i].height, wanted[i]);
    EXPECT_EQ(all[i].argb.size(), size_t(wanted[i] * wanted[i]));
  }
}

}  // namespace
}  // namespace tidemark::widget
