#include "widget/WidgetLevels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tidemark::widget {
namespace {

TEST(WidgetLevels, LevelsByPercent) {
  using enum WidgetLevels::Level;
  const std::vector<std::pair<double, WidgetLevels::Level>> cases = {
      {0, low},    {59.99, low}, {60, elevated}, {84.99, elevated},   {85, high},
      {100, high}, {140, high},  {-3, low},      {std::nan(""), high}};
  for (const auto& [percent, level] : cases)
    EXPECT_EQ(WidgetLevels::level(percent), level) << percent;
}

TEST(WidgetLevels, DarkColoursAreBrighterAndOtherSchemesUseTheLightColumn) {
  EXPECT_EQ(WidgetLevels::color(10, ui::ColorScheme::light).resolved(ui::ColorScheme::light).hex(),
            "#1f8a62ff");
  EXPECT_EQ(WidgetLevels::color(10, ui::ColorScheme::dark).resolved(ui::ColorScheme::dark).hex(),
            "#3bc28aff");
  EXPECT_EQ(WidgetLevels::color(70, ui::ColorScheme::light).resolved(ui::ColorScheme::light).hex(),
            "#a87a1eff");
  EXPECT_EQ(WidgetLevels::color(70, ui::ColorScheme::dark).resolved(ui::ColorScheme::dark).hex(),
            "#dda03aff");
  EXPECT_EQ(WidgetLevels::color(90, ui::ColorScheme::light).resolved(ui::ColorScheme::light).hex(),
            "#c0392fff");
  EXPECT_EQ(WidgetLevels::color(90, ui::ColorScheme::dark).resolved(ui::ColorScheme::dark).hex(),
            "#d95c52ff");
}

}  // namespace
}  // namespace tidemark::widget
