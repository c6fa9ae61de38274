// The three usage levels of a quota window, shared by everything that colours a percentage: the
// widget, the command-line tables and the panel outputs.
#pragma once

namespace tidemark {

enum class UsageLevel { low, elevated, high };

// low below 60 %, elevated from 60 % to below 85 %, high from 85 % on; a percentage that is not
// a number counts as high.
UsageLevel usageLevel(double percentUsed);

}  // namespace tidemark
