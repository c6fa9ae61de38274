// The widget's presentation rules are the kit's (kit/models/Presentation.hpp), shared with the
// panel line and the tray.
#pragma once

#include "kit/models/Presentation.hpp"

namespace tidemark::widget {

using tidemark::liveLimits;
using tidemark::shortTitle;
using tidemark::staleNote;
using tidemark::timeLeft;

}  // namespace tidemark::widget
