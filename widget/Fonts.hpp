// The faces the widget draws with: Inter for the system font, and for its rounded design a
// rounded face from the system's fonts.
#pragma once

#include "ui/Text.hpp"

namespace tidemark::widget {

inline ui::FontFamilies widgetFonts() {
  return {"Inter", "Quicksand"};
}

}  // namespace tidemark::widget
