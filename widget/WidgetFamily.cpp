#include "widget/WidgetFamily.hpp"

namespace tidemark::widget {

std::string_view familyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small: return "small";
    case WidgetFamily::medium: return "medium";
    case WidgetFamily::large: return "large";
  }
  return "small";
}

std::optional<WidgetFamily> familyFromName(std::string_view name) {
  for (WidgetFamily f : allFamilies)
    if (familyName(f) == name) return f;
  return std::nullopt;
}

}  // namespace tidemark::widget
