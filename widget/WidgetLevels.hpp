// The three usage levels of a quota window and the colour of each, per colour scheme.
#pragma once

#include "kit/models/UsageLevel.hpp"
#include "ui/Color.hpp"

namespace tidemark::widget::WidgetLevels {

using Level = UsageLevel;

// The kit's usage level (low below 60 %, elevated below 85 %, high from there on).
Level level(double percentUsed);
// The level's colour: brighter in the dark scheme than in the light one.
ui::Rgba rgba(Level level, ui::ColorScheme scheme);
ui::Color color(double percentUsed, ui::ColorScheme scheme);

}  // namespace tidemark::widget::WidgetLevels
