// The Pango settings that measuring and painting share (internal to the toolkit).
#pragma once

#include <pango/pangocairo.h>

#include <string>

#include "ui/Text.hpp"

namespace tidemark::ui::pango {

// A context on the thread's default fontconfig font map with metric hinting and glyph-position
// rounding off, so that a layout has the same extent at every scale. The caller unrefs it.
PangoContext* newContext();
// A layout of `request` drawn in `family`. The caller unrefs it.
PangoLayout* newLayout(PangoContext* context, const TextRequest& request,
                       const std::string& family);

}  // namespace tidemark::ui::pango
