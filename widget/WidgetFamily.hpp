// The widget's three sizes, as the host names them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tidemark::widget {

enum class WidgetFamily { small, medium, large };

// The supported sizes, in the widget's order.
inline constexpr std::array<WidgetFamily, 3> allFamilies = {
    WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large};

// "small", "medium", "large": the host's spelling, also used in the log.
inline std::string_view familyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return "small";
    case WidgetFamily::medium:
      return "medium";
    case WidgetFamily::large:
      return "large";
  }
  return "small";
}

inline std::optional<WidgetFamily> familyFromName(std::string_view name) {
  for (WidgetFamily f : allFamilies)
    if (familyName(f) == name) return f;
  return std::nullopt;
}

}  // namespace tidemark::widget
