// Named points inside the kit's longer operations where a test makes a race or a signal certain
// instead of likely: the process waits there when the environment variable TIDEMARK_PAUSE_AT
// names the point ("NAME:MILLISECONDS", several joined by ","). Only test builds
// (TIDEMARK_TESTS) keep the points; elsewhere reaching one costs nothing and never waits.
//
// Threading: any thread.
#pragma once

#include <string_view>

namespace tidemark::PausePoint {

// Waits as long as TIDEMARK_PAUSE_AT gives for `name`; returns at once when it names no such
// point.
void reach(std::string_view name);

}  // namespace tidemark::PausePoint
