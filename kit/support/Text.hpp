// Small text helpers the readers share: splitting at a separator, walking lines from the end,
// lower-casing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidemark::Text {

// The parts of `text` between `separator`s, empty parts dropped: "a||b|" gives "a", "b".
std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator);

// The last component of a path text, trailing "/" ignored: "/a/b/" gives "b", "/" gives "/".
std::string_view lastPathComponent(std::string_view path);

// Lower case by Unicode's rules in the root locale (the same whatever the user's locale):
// "ÉCLAIR" gives "éclair".
std::string lowerCased(std::string_view text);

// Calls `visit` with each non-empty line of `text` (split at line feeds), from the last to the
// first, until it answers false.
template <class Visit>
void forEachLineBackwards(std::string_view text, Visit&& visit) {
  size_t end = text.size();
  while (end > 0) {
    size_t feed = text.rfind('\n', end - 1);
    size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    if (start < end && !visit(text.substr(start, end - start))) return;
    if (feed == std::string_view::npos) return;
    end = feed;
  }
}

}  // namespace tidemark::Text
