// The widget's own colours beside the level colours.
#pragma once

#include <array>
#include <cstddef>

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

// The colours that tell a chart's windows apart, in the order they are handed out: hues away
// from the level colours where they can be (green, amber, red), so a line seldom reads as a
// level; brighter in the dark scheme. Ten, as many windows as the three agents show at most
// together; an eleventh takes the first again.
inline constexpr size_t seriesCount = 10;
inline ui::Color series(size_t index, ui::ColorScheme scheme) {
  static constexpr std::array<ui::Rgba, seriesCount> light = {{{0.149, 0.420, 0.851, 1},
                                                               {0.780, 0.384, 0.063, 1},
                                                               {0.533, 0.306, 0.827, 1},
                                                               {0.071, 0.561, 0.612, 1},
                                                               {0.800, 0.255, 0.569, 1},
                                                               {0.376, 0.431, 0.494, 1},
                                                               {0.541, 0.353, 0.169, 1},
                                                               {0.247, 0.247, 0.651, 1},
                                                               {0.478, 0.478, 0.071, 1},
                                                               {0.227, 0.639, 0.871, 1}}};
  static constexpr std::array<ui::Rgba, seriesCount> dark = {{{0.431, 0.635, 1.000, 1},
                                                              {1.000, 0.624, 0.337, 1},
                                                              {0.722, 0.557, 1.000, 1},
                                                              {0.306, 0.808, 0.839, 1},
                                                              {1.000, 0.478, 0.769, 1},
                                                              {0.659, 0.706, 0.769, 1},
                                                              {0.804, 0.604, 0.420, 1},
                                                              {0.557, 0.580, 0.961, 1},
                                                              {0.800, 0.780, 0.353, 1},
                                                              {0.471, 0.800, 0.980, 1}}};
  const auto& colours = scheme == ui::ColorScheme::dark ? dark : light;
  return ui::Color::rgba(colours[index % seriesCount]);
}

}  // namespace tidemark::widget::WidgetPalette
