#include "widget/WidgetLevels.hpp"

namespace tidemark::widget::WidgetLevels {

ui::Rgba rgba(UsageLevel level, ui::ColorScheme scheme) {
  const bool dark = scheme == ui::ColorScheme::dark;
  switch (level) {
    case UsageLevel::low:
      return dark ? ui::Rgba{0.231, 0.761, 0.541, 1} : ui::Rgba{0.122, 0.541, 0.384, 1};
    case UsageLevel::elevated:
      return dark ? ui::Rgba{0.867, 0.627, 0.227, 1} : ui::Rgba{0.659, 0.478, 0.118, 1};
    case UsageLevel::high:
      break;
  }
  return dark ? ui::Rgba{0.851, 0.361, 0.322, 1} : ui::Rgba{0.753, 0.224, 0.184, 1};
}

ui::Color color(double percentUsed, ui::ColorScheme scheme) {
  return ui::Color::rgba(rgba(usageLevel(percentUsed), scheme));
}

}  // namespace tidemark::widget::WidgetLevels
