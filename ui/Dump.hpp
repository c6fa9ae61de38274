// The laid-out tree as JSON, for tests and for people who want to know why a widget looks the
// way it does, and the hit regions of its links, for a host window that turns clicks into URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Layout.hpp"

namespace tidemark::ui {

// One object per box: "kind" ("VStack", "Text", ...), "component" and "id" where set, "frame"
// as [x, y, width, height] in points from the canvas's top-left corner, then by kind "text",
// "font" ({"family", "size", "weight", "rounded", "monospacedDigits"}), "truncated", "color"
// ("#rrggbbaa"), "shape", "cornerRadius", "symbol", "url", a path's "points" ([[x, y], ...] from
// the canvas's top-left corner), "lineWidth" and "dash", and "children" when there are any.
std::string dumpJson(const Box& root);

std::string_view kindName(Kind kind);

struct LinkRegion {
  std::string url;
  Rect frame;
  bool operator==(const LinkRegion&) const = default;
};

void PrintTo(const LinkRegion& region, std::ostream* os);

// The links of the tree, outermost first.
std::vector<LinkRegion> linkRegions(const Box& root);
// The URL of the innermost link whose region holds the point, if any.
std::optional<std::string> linkAt(const std::vector<LinkRegion>& regions, double x, double y);

}  // namespace tidemark::ui
