// The three usage levels of a quota window and the colour of each, per colour scheme.
#pragma once

#include "kit/models/UsageLevel.hpp"
#include "ui/Color.hpp"

namespace tidemark::widget::WidgetLevels {

// The level's colour: brighter in the dark scheme than in the light one.
ui::Rgba rgba(UsageLevel level, ui::ColorScheme scheme);
// The colour of the kit's usage level of `percentUsed` (usageLevel).
ui::Color color(double percentUsed, ui::ColorScheme scheme);

}  // namespace tidemark::widget::WidgetLevels
