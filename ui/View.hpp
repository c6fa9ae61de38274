// The view tree: a view is a value, a tree of nodes that the widget's components build the way
// the body of a declarative view reads. Stacks, spacers, texts, shapes, dividers and symbols are
// the leaves and containers; frame, padding, background, opacity and link wrap a view in a node
// of their own, so their order matters as it reads (padding then background differs from
// background then padding). `id` and `component` label a node for the dump and for tests.
// Views share their subtrees and never change once built: every modifier gives a new view, and a
// view may be read from any thread.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Color.hpp"
#include "ui/Text.hpp"

namespace tidemark::ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Kind {
  empty,
  vstack,
  hstack,
  zstack,
  spacer,
  text,
  shape,
  divider,
  symbol,
  frame,
  padding,
  background,
  opacity,
  link,
  fixedSize,
  path
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() {
    return {HorizontalAlignment::leading, VerticalAlignment::center};
  }
  static constexpr Alignment trailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::center};
  }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment topLeading() {
    return {HorizontalAlignment::leading, VerticalAlignment::top};
  }
  bool operator==(const Alignment&) const = default;
};

enum class ShapeKind { rectangle, roundedRectangle, circle };

// A point in points, from the top-left corner of the node that holds it.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// How a path's line is drawn.
struct Stroke {
  double width = 1;          // in points
  std::vector<double> dash;  // lengths of dashes and gaps in turn, in points; empty: solid
  bool operator==(const Stroke&) const = default;
};

struct Insets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;

  static constexpr Insets all(double length) { return {length, length, length, length}; }
  static constexpr Insets symmetric(double horizontal, double vertical) {
    return {vertical, horizontal, vertical, horizontal};
  }
  bool operator==(const Insets&) const = default;
};

// The sizes a frame fixes or bounds; per dimension a fixed length wins over bounds, and a
// dimension with neither takes the child's size.
struct FrameOptions {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  std::optional<double> minHeight;
  std::optional<double> maxHeight;
  Alignment alignment;
};

struct VStackOptions {
  HorizontalAlignment alignment = HorizontalAlignment::center;
  double spacing = 8;
};

struct HStackOptions {
  VerticalAlignment alignment = VerticalAlignment::center;
  double spacing = 8;
};

class View;

// One node of the tree. Fields not used by a node's kind keep their defaults.
struct Node {
  Kind kind = Kind::empty;
  std::string component;  // the widget component whose root this node is
  std::string id;
  std::vector<View> children;  // a background node: the background first, then the content
  double layoutPriority = 0;

  double spacing = 0;                                            // stacks
  HorizontalAlignment horizontal = HorizontalAlignment::center;  // VStack
  VerticalAlignment vertical = VerticalAlignment::center;        // HStack
  Alignment alignment;                                           // ZStack, frame

  double minLength = 8;  // spacer

  std::string text;                // text; the symbol's name for a symbol
  TextStyle style;                 // text, symbol
  Color color = Color::primary();  // text, symbol, shape fill, divider
  int lineLimit = 0;               // 0: no limit
  double minimumScaleFactor = 1;
  TextAlignment multilineAlignment = TextAlignment::leading;

  ShapeKind shape = ShapeKind::rectangle;
  double cornerRadius = 0;

  std::vector<Point> points;  // path
  Stroke stroke;              // path

  FrameOptions frame;
  Insets padding;
  double opacity = 1;
  std::string url;
};

class View {
 public:
  View();  // the empty view: takes no space, and stacks leave no spacing for it
  explicit View(Node node);

  const Node& node() const { return *node_; }
  bool isEmpty() const { return node_->kind == Kind::empty; }

  // Modifiers that wrap the view.
  View frame(const FrameOptions& options) const;
  View padding(double length) const { return padding(Insets::all(length)); }
  View padding(Insets insets) const;
  View background(View background) const;
  View opacity(double factor) const;
  View link(std::string url) const;
  // The view at its ideal size whatever it is offered (a text then neither wraps nor is cut);
  // a frame around it may be smaller, and it then reaches past the frame.
  View fixedSize() const;

  // Modifiers that label or restyle this node itself.
  View id(std::string id) const;
  View component(std::string name) const;
  View layoutPriority(double priority) const;
  View font(TextStyle style) const;                  // text, symbol
  View foreground(Color color) const;                // text, symbol, shape, divider
  View lineLimit(int lines) const;                   // text
  View minimumScaleFactor(double factor) const;      // text
  View multilineTextAlignment(TextAlignment) const;  // text

 private:
  template <class Change>
  View changed(Change change) const {
    Node copy = *node_;
    change(copy);
    return View(std::move(copy));
  }
  View wrapped(Node wrapper) const;
  std::shared_ptr<const Node> node_;
};

View VStack(VStackOptions options, std::vector<View> children);
View HStack(HStackOptions options, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View Spacer(double minLength = 8);
View Text(std::string text);
View Rectangle(Color fill);
View RoundedRectangle(double cornerRadius, Color fill);  // continuous corners
View Circle(Color fill);
View Divider();
View Symbol(std::string name);
// A line through `points`, in the coordinates of the path's own frame; like a shape it takes
// the size it is offered, and it draws where its points say, also outside that frame.
View Path(std::vector<Point> points, Stroke stroke, Color color);

}  // namespace tidemark::ui
