// The three usage levels of a quota window and the colour of each, per colour scheme.
#pragma once

#include "ui/Color.hpp"

namespace tidemark::widget::WidgetLevels {

enum class Level { low, elevated, high };

// low below 60 %, elevated from 60 % to below 85 %, high from 85 % on; a percentage that is
// not a number counts as high.
Level level(double percentUsed);
// The level's colour: brighter in the dark scheme than in the light one.
ui::Rgba rgba(Level level, ui::ColorScheme scheme);
ui::Color color(double percentUsed, ui::ColorScheme scheme);

}  // namespace tidemark::widget::WidgetLevels
