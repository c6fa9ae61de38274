#include "ui/View.hpp"

#include <utility>

namespace tidemark::ui {

namespace {

Node ofKind(Kind kind) {
  Node node;
  node.kind = kind;
  return node;
}

}  // namespace

View::View() : node_(std::make_shared<const Node>()) {}

View::View(Node node) : node_(std::make_shared<const Node>(std::move(node))) {}

View View::wrapped(Node wrapper) const {
  wrapper.children = {*this};
  return View(std::move(wrapper));
}

View View::frame(const FrameOptions& options) const {
  Node node = ofKind(Kind::frame);
  node.frame = options;
  node.alignment = options.alignment;
  return wrapped(std::move(node));
}

View View::padding(Insets insets) const {
  Node node = ofKind(Kind::padding);
  node.padding = insets;
  return wrapped(std::move(node));
}

View View::background(View background) const {
  Node node = ofKind(Kind::background);
  node.children = {std::move(background), *this};
  return View(std::move(node));
}

View View::opacity(double factor) const {
  Node node = ofKind(Kind::opacity);
  node.opacity = factor;
  return wrapped(std::move(node));
}

View View::link(std::string url) const {
  Node node = ofKind(Kind::link);
  node.url = std::move(url);
  return wrapped(std::move(node));
}

View View::fixedSize() const {
  Node node;
  node.kind = Kind::fixedSize;
  return wrapped(std::move(node));
}

View View::id(std::string id) const {
  return changed([&](Node& n) { n.id = std::move(id); });
}

View View::component(std::string name) const {
  return changed([&](Node& n) { n.component = std::move(name); });
}

View View::layoutPriority(double priority) const {
  return changed([&](Node& n) { n.layoutPriority = priority; });
}

View View::font(TextStyle style) const {
  return changed([&](Node& n) { n.style = style; });
}

View View::foreground(Color color) const {
  return changed([&](Node& n) { n.color = color; });
}

View View::lineLimit(int lines) const {
  return changed([&](Node& n) { n.lineLimit = lines; });
}

View View::minimumScaleFactor(double factor) const {
  return changed([&](Node& n) { n.minimumScaleFactor = factor; });
}

View View::multilineTextAlignment(TextAlignment alignment) const {
  return changed([&](Node& n) { n.multilineAlignment = alignment; });
}

View VStack(VStackOptions options, std::vector<View> children) {
  Node node = ofKind(Kind::vstack);
  node.horizontal = options.alignment;
  node.spacing = options.spacing;
  node.children = std::move(children);
  return View(std::move(node));
}

View HStack(HStackOptions options, std::vector<View> children) {
  Node node = ofKind(Kind::hstack);
  node.vertical = options.alignment;
  node.spacing = options.spacing;
  node.children = std::move(children);
  return View(std::move(node));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  Node node = ofKind(Kind::zstack);
  node.alignment = alignment;
  node.children = std::move(children);
  return View(std::move(node));
}

View Spacer(double minLength) {
  Node node = ofKind(Kind::spacer);
  node.minLength = minLength;
  return View(std::move(node));
}

View Text(std::string text) {
  Node node = ofKind(Kind::text);
  node.text = std::move(text);
  return View(std::move(node));
}

namespace {

View shape(ShapeKind kind, double cornerRadius, Color fill) {
  Node node = ofKind(Kind::shape);
  node.shape = kind;
  node.cornerRadius = cornerRadius;
  node.color = fill;
  return View(std::move(node));
}

}  // namespace

View Rectangle(Color fill) {
  return shape(ShapeKind::rectangle, 0, fill);
}
View RoundedRectangle(double cornerRadius, Color fill) {
  return shape(ShapeKind::roundedRectangle, cornerRadius, fill);
}
View Circle(Color fill) {
  return shape(ShapeKind::circle, 0, fill);
}

View Divider() {
  Node node = ofKind(Kind::divider);
  // The system's separator: a faint line of the primary colour.
  node.color = Color::primary().withOpacity(0.2);
  return View(std::move(node));
}

View Symbol(std::string name) {
  Node node = ofKind(Kind::symbol);
  node.text = std::move(name);
  return View(std::move(node));
}

View Path(std::vector<Point> points, Stroke stroke, Color color) {
  Node node = ofKind(Kind::path);
  node.points = std::move(points);
  node.stroke = std::move(stroke);
  node.color = color;
  return View(std::move(node));
}

}  // namespace tidemark::ui
