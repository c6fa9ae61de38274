#include <gtest/gtest.h>

#include "widget/WidgetLevels.hpp"

namespace tidemark::widget {
namespace {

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
