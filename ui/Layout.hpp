// The layout pass: from a view tree and the size of the canvas to a laid-out tree of boxes with
// frames in points, measured texts and resolved colours. Painting and the dump read boxes and
// never lay out again. A layout pass is a pure function of its inputs; passes on several threads
// need a measurer each.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/Color.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"

namespace tidemark::ui {

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// x and y from the canvas's top-left corner, in points.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

void PrintTo(const Rect& rect, std::ostream* os);

// One laid-out node. Fields beyond the frame are those of its kind.
struct Box {
  Kind kind = Kind::empty;
  std::string component;
  std::string id;
  Rect frame;
  std::vector<Box> children;

  std::string text;        // text; a symbol's name
  std::string fontFamily;  // text
  TextStyle style;         // text, symbol
  double fontSize = 0;     // text: the size drawn, after any shrinking to fit
  int lineLimit = 0;       // text
  TextAlignment alignment = TextAlignment::leading;
  bool truncated = false;           // text: drawn cut, ending in "…"
  std::optional<double> wrapWidth;  // text: the width it was wrapped or truncated at, if any
  std::optional<Rgba> color;        // text, symbol, shape fill, divider; opacity already applied
  ShapeKind shape = ShapeKind::rectangle;
  double cornerRadius = 0;
  std::string url;            // link
  std::vector<Point> points;  // path: from the canvas's top-left corner, in points
  Stroke stroke;              // path
};

struct LayoutOptions {
  ColorScheme scheme = ColorScheme::light;
  double pixelScale = 2;  // frames are snapped to this many pixels per point
};

// Lays `root` out on a canvas of `canvas` points; the root is proposed the whole canvas and
// centred in it.
//
// Stacks follow the proposal model: a parent proposes a size, the child answers its size, the
// parent places it. An HStack (a VStack swaps the axes):
//  1. subtracts the spacing between adjacent children from the proposed width;
//  2. with no width proposed, gives every child its ideal width;
//  3. otherwise measures each child's flexibility (its width offered infinity minus offered 0);
//  4. orders the children by layout priority (high first, spacers last), then flexibility
//     (least first);
//  5. offers each child in that order an equal share of what is left, after reserving the
//     minimum widths of lower-priority groups, and takes its answer as final;
//  6. lines the children up across on their alignment value; its height is their union;
//  7. places them one after another with the spacing between them.
// Text is measured by `measurer`; a one-line text short of room first shrinks to its minimum
// scale factor, then is truncated with "…". Frames are snapped to the pixel grid at the end.
Box layout(const View& root, Size canvas, const TextMeasurer& measurer,
           const LayoutOptions& options = {});

// Every box of the tree, depth first, parents before children.
std::vector<const Box*> allBoxes(const Box& root);

}  // namespace tidemark::ui
