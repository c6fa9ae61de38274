#include "tests/live/DumpQuery.hpp"

namespace tidemark::testing {

std::optional<std::array<double, 4>> linkFrame(simdjson::dom::element node, std::string_view url) {
  std::string_view link;
  if (node["url"].get(link) == simdjson::SUCCESS && link == url) {
    std::array<double, 4> frame{};
    size_t i = 0;
    for (auto v : node["frame"].get_array()) frame[i++] = v.get_double();
    return frame;
  }
  simdjson::dom::array children;
  if (node["children"].get(children) == simdjson::SUCCESS)
    for (auto child : children)
      if (auto found = linkFrame(child, url)) return found;
  return std::nullopt;
}

}  // namespace tidemark::testing
