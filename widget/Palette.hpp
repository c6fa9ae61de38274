// The widget's own colours beside the level colours.
#pragma once

#include "ui/Color.hpp"

namespace tidemark::widget::WidgetPalette {

// The background of row panels: the primary colour at 6 %.
inline ui::Color group() {
  return ui::Color::primary().withOpacity(0.06);
}
// Unlit ticks: the primary colour at 14 %.
inline ui::Color track() {
  return ui::Color::primary().withOpacity(0.14);
}
// The widget's container background: near-black in the dark scheme, white otherwise.
inline ui::Color ground(ui::ColorScheme scheme) {
  return scheme == ui::ColorScheme::dark ? ui::Color::rgb(0.11, 0.11, 0.12)
                                         : ui::Color::rgb(1, 1, 1);
}

}  // namespace tidemark::widget::WidgetPalette
