// Where the live widget's windows sit on the desktop: each size where the user last left it
// (remembered per size in the state folder), by default stacked at the top right of the primary
// monitor, and brought back on screen when it was left on a monitor that is gone. All in the
// desktop's pixels; pure rules apart from the file of remembered positions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "widget/WidgetFamily.hpp"

namespace tidemark::widget::WidgetPlacement {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The gap between the stacked windows and the edges, in points.
inline constexpr double gap = 24;
// How much of a window must lie on one monitor for its position to count as on screen.
inline constexpr int visibleEdge = 32;

// The top-left corners of windows of `sizes` (width, height as Rect), in order, stacked
// downwards at the top right of `area`, `gapPixels` from its edges and from each other; a
// window that would reach past the area's bottom starts a new column to the left.
std::vector<Point> defaultStack(std::span<const Rect> sizes, Rect area, int gapPixels);

// Whether a window at `place` lies on some monitor by at least `visibleEdge` pixels each way
// (all of it, where it is smaller).
bool onScreen(Rect place, std::span<const Rect> monitors);

// The remembered positions, by size.
using Positions = std::map<WidgetFamily, Point>;

// "widget-positions.conf" in the state folder.
std::filesystem::path file(const std::filesystem::path& stateFolder);
// The positions in `path` ([small] x=… y=…); a missing file, group or bad value is no position.
Positions read(const std::filesystem::path& path);
// Remembers `point` for `family` in `path`, keeping the others; replaces the file atomically.
bool remember(const std::filesystem::path& path, WidgetFamily family, Point point);

}  // namespace tidemark::widget::WidgetPlacement
