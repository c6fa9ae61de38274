// What the tests look up in a widget's dump (the laid-out boxes as JSON).
#pragma once

#include <simdjson.h>

#include <array>
#include <optional>
#include <string_view>

namespace tidemark::testing {

// The frame ([x, y, width, height]) of the first node of the dump that links to `url`.
std::optional<std::array<double, 4>> linkFrame(simdjson::dom::element node, std::string_view url);

}  // namespace tidemark::testing
