#include "ui/Layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "ui/Symbols.hpp"

namespace tidemark::ui {

namespace {

enum class Axis { none, horizontal, vertical };

struct Proposal {
  std::optional<double> width;
  std::optional<double> height;
};

// A child's answer to a proposal.
struct Fit {
  double width = 0;
  double height = 0;
  std::optional<double> baseline;  // first text baseline from the top; absent without text
};

// How a text answers one proposal.
struct TextFit {
  Fit fit;
  double fontSize = 0;
  bool truncated = false;
  std::optional<double> wrapWidth;
};

// The decision of a stack: what each child was offered and answered, and where it goes.
struct StackPlan {
  std::vector<size_t> shown;  // indices of the children that are not empty
  std::vector<Proposal> proposals;
  std::vector<Fit> fits;
  std::vector<double> x, y;  // offsets from the stack's origin
  Fit fit;
};

constexpr double slack = 1e-6;

double lowerOf(std::optional<double> value) {
  return value.value_or(-infinity);
}
double upperOf(std::optional<double> value) {
  return value.value_or(infinity);
}
// Clamps without requiring lo <= hi: a lower bound above the upper one wins.
double bounded(double value, double lo, double hi) {
  return std::max(lo, std::min(value, hi));
}

double fraction(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::trailing:
      return 1;
    case HorizontalAlignment::center:
      break;
  }
  return 0.5;
}

double fraction(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline:
      return 0;
    case VerticalAlignment::bottom:
      return 1;
    case VerticalAlignment::center:
      break;
  }
  return 0.5;
}

// The proposal inside the insets, never below zero.
Proposal inset(Proposal proposal, const Insets& in) {
  const auto less = [](std::optional<double> p, double by) -> std::optional<double> {
    if (!p) return std::nullopt;
    return std::max(*p - by, 0.0);
  };
  return {less(proposal.width, in.leading + in.trailing),
          less(proposal.height, in.top + in.bottom)};
}

std::optional<double> shifted(std::optional<double> baseline, double by) {
  if (!baseline) return std::nullopt;
  return *baseline + by;
}

std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

class Engine {
 public:
  Engine(const TextMeasurer& measurer, const LayoutOptions& options)
      : measurer_(measurer), options_(options) {}

  Fit size(const View& view, Proposal proposal, Axis axis) {
    const auto key = std::make_tuple(&view.node(), proposal.width.value_or(-1),
                                     proposal.height.value_or(-1), static_cast<int>(axis));
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    const Fit fit = computeSize(view.node(), proposal, axis);
    cache_.emplace(key, fit);
    return fit;
  }

  void place(const View& view, Proposal proposal, double x, double y, Axis axis, double opacity,
             Box& box);

 private:
  Fit computeSize(const Node& node, Proposal proposal, Axis axis);
  StackPlan planStack(const Node& node, Proposal proposal);
  void offerMainAxis(const Node& node, Proposal proposal, StackPlan& plan);
  void arrange(const Node& node, StackPlan& plan);
  TextFit fitText(const Node& node, Proposal proposal);
  Fit frameFit(const Node& node, Proposal proposal, Axis axis, Proposal* childProposal, double* dx,
               double* dy);
  Fit symbolFit(const Node& node) const;
  Rgba resolve(const Color& color, double opacity) const {
    return color.resolved(options_.scheme).times(opacity);
  }

  const TextMeasurer& measurer_;
  const LayoutOptions& options_;
  std::map<std::tuple<const Node*, double, double, int>, Fit> cache_;
  std::map<const Node*, TextMetrics> ideals_;
};

// STEP 1 to 5 of a stack: what each child is offered along the stack's axis, and its answer.
void Engine::offerMainAxis(const Node& node, Proposal proposal, StackPlan& plan) {
  const bool horizontal = node.kind == Kind::hstack;
  const Axis axis = horizontal ? Axis::horizontal : Axis::vertical;
  const auto along = [&](std::optional<double> main) {
    return horizontal ? Proposal{main, proposal.height} : Proposal{proposal.width, main};
  };
  const auto mainOf = [&](const Fit& fit) { return horizontal ? fit.width : fit.height; };
  const size_t count = plan.shown.size();
  plan.proposals.assign(count, {});
  plan.fits.assign(count, {});

  const std::optional<double> proposed = horizontal ? proposal.width : proposal.height;
  if (!proposed) {  // STEP 2: ideal sizes
    for (size_t i = 0; i < count; ++i) {
      plan.proposals[i] = along(std::nullopt);
      plan.fits[i] = size(node.children[plan.shown[i]], plan.proposals[i], axis);
    }
    return;
  }
  const double spacing = count > 1 ? node.spacing * static_cast<double>(count - 1) : 0;
  double available = *proposed - spacing;  // STEP 1

  // STEP 3: flexibility, and the least each child takes.
  std::vector<double> least(count), flexibility(count), priority(count);
  for (size_t i = 0; i < count; ++i) {
    const View& child = node.children[plan.shown[i]];
    least[i] = mainOf(size(child, along(0.0), axis));
    flexibility[i] = mainOf(size(child, along(infinity), axis)) - least[i];
    priority[i] = child.node().kind == Kind::spacer ? -infinity : child.node().layoutPriority;
  }
  // STEP 4
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (priority[a] != priority[b]) return priority[a] > priority[b];
    return flexibility[a] < flexibility[b];
  });
  // STEP 5, one priority group at a time.
  for (size_t start = 0; start < count;) {
    size_t end = start;
    while (end < count && priority[order[end]] == priority[order[start]]) ++end;
    double reserved = 0;
    for (size_t k = end; k < count; ++k) reserved += least[order[k]];
    double left = std::isinf(available) ? available : available - reserved;
    double used = 0;
    for (size_t k = start; k < end; ++k) {
      const size_t i = order[k];
      const double offer = std::max(left / static_cast<double>(end - k), 0.0);
      plan.proposals[i] = along(offer);
      plan.fits[i] = size(node.children[plan.shown[i]], plan.proposals[i], axis);
      const double taken = mainOf(plan.fits[i]);
      if (!std::isinf(left)) left -= taken;
      used += taken;
    }
    if (!std::isinf(available)) available -= used;
    start = end;
  }
}

// STEP 6 and 7: lines the children up across and one after another along the axis.
void Engine::arrange(const Node& node, StackPlan& plan) {
  const bool horizontal = node.kind == Kind::hstack;
  const size_t count = plan.shown.size();
  plan.x.assign(count, 0);
  plan.y.assign(count, 0);
  const auto crossValue = [&](const Fit& fit) {
    if (horizontal) {
      switch (node.vertical) {
        case VerticalAlignment::top:
          return 0.0;
        case VerticalAlignment::center:
          return fit.height / 2;
        case VerticalAlignment::bottom:
          return fit.height;
        case VerticalAlignment::firstTextBaseline:
          return fit.baseline.value_or(fit.height);
      }
    }
    return fit.width * fraction(node.horizontal);
  };
  double line = 0;
  for (const Fit& fit : plan.fits) line = std::max(line, crossValue(fit));
  double position = 0, crossExtent = 0;
  std::optional<double> baseline;
  for (size_t i = 0; i < count; ++i) {
    const Fit& fit = plan.fits[i];
    const double cross = line - crossValue(fit);
    if (horizontal) {
      plan.x[i] = position;
      plan.y[i] = cross;
      position += fit.width;
      crossExtent = std::max(crossExtent, cross + fit.height);
      baseline = earliest(baseline, shifted(fit.baseline, cross));
    } else {
      plan.x[i] = cross;
      plan.y[i] = position;
      position += fit.height;
      crossExtent = std::max(crossExtent, cross + fit.width);
      baseline = earliest(baseline, shifted(fit.baseline, position - fit.height));
    }
    if (i + 1 < count) position += node.spacing;
  }
  plan.fit =
      horizontal ? Fit{position, crossExtent, baseline} : Fit{crossExtent, position, baseline};
}

StackPlan Engine::planStack(const Node& node, Proposal proposal) {
  StackPlan plan;
  for (size_t i = 0; i < node.children.size(); ++i)
    if (!node.children[i].isEmpty()) plan.shown.push_back(i);
  offerMainAxis(node, proposal, plan);
  arrange(node, plan);
  return plan;
}

TextFit Engine::fitText(const Node& node, Proposal proposal) {
  TextRequest request{node.text,    node.style,     node.style.size,
                      std::nullopt, node.lineLimit, node.multilineAlignment};
  const auto answer = [](const TextMetrics& m, double size, std::optional<double> width) {
    const double w = width ? std::min(m.width, *width) : m.width;
    return TextFit{{w, m.height, m.baseline}, size, m.truncated, width};
  };
  const bool shrinks = node.lineLimit == 1 && node.minimumScaleFactor < 1;
  // Every proposal starts from the text's ideal extent, so it is measured once per node.
  auto ideal = ideals_.find(&node);
  if (ideal == ideals_.end()) ideal = ideals_.emplace(&node, measurer_.measure(request)).first;
  TextMetrics current = ideal->second;
  const auto narrow = [&](const TextMetrics& m) {
    return proposal.width && m.width > *proposal.width + slack;
  };
  const auto low = [&](const TextMetrics& m) {
    return shrinks && proposal.height && m.height > *proposal.height + slack;
  };
  if (!narrow(current) && !low(current)) return answer(current, request.size, std::nullopt);
  if (shrinks) {
    // Shrink towards the minimum scale factor until the text fits the proposed width and
    // height; a few rounds absorb the small non-linearity of shaped text.
    const double least = node.style.size * node.minimumScaleFactor;
    for (int round = 0; round < 3; ++round) {
      double factor = 1;
      if (narrow(current)) factor = std::min(factor, *proposal.width / current.width);
      if (low(current)) factor = std::min(factor, *proposal.height / current.height);
      request.size = std::max(least, request.size * factor);
      current = measurer_.measure(request);
      if (!narrow(current) && !low(current)) return answer(current, request.size, std::nullopt);
      if (request.size <= least + slack) break;
    }
  }
  if (!narrow(current)) return answer(current, request.size, std::nullopt);
  request.width = *proposal.width;
  return answer(measurer_.measure(request), request.size, request.width);
}

Fit Engine::symbolFit(const Node& node) const {
  const double height = node.style.size * symbolHeightRatio;
  return {height * symbolAspect(node.text), height, std::nullopt};
}

// A frame's size, and what it offers its child and where it puts it.
Fit Engine::frameFit(const Node& node, Proposal proposal, Axis axis, Proposal* childProposal,
                     double* dx, double* dy) {
  const FrameOptions& options = node.frame;
  struct Dimension {
    std::optional<double> fixed, min, max, proposed;
    std::optional<double> offer() const {
      if (fixed) return fixed;
      if ((min || max) && proposed) return bounded(*proposed, lowerOf(min), upperOf(max));
      return proposed;
    }
    // A lower bound lifts the child's size towards it (never past the proposal unless the
    // bound itself is larger); an upper bound lets the frame take the proposal but never more
    // than the bound, even when the child answers larger.
    double result(double child) const {
      if (fixed) return *fixed;
      const double offered = proposed.value_or(child);
      double size = child;
      if (min) size = std::max(*min, std::min(size, offered));
      if (max) size = std::min(*max, std::max(size, offered));
      return size;
    }
  };
  const Dimension across{options.width, options.minWidth, options.maxWidth, proposal.width};
  const Dimension down{options.height, options.minHeight, options.maxHeight, proposal.height};
  const Proposal offered{across.offer(), down.offer()};
  const Fit child = size(node.children.front(), offered, axis);
  const Fit fit{across.result(child.width), down.result(child.height), std::nullopt};
  const double x = (fit.width - child.width) * fraction(node.alignment.horizontal);
  const double y = (fit.height - child.height) * fraction(node.alignment.vertical);
  if (childProposal) *childProposal = offered;
  if (dx) *dx = x;
  if (dy) *dy = y;
  return {fit.width, fit.height, shifted(child.baseline, y)};
}

Fit Engine::computeSize(const Node& node, Proposal proposal, Axis axis) {
  switch (node.kind) {
    case Kind::empty:
      return {};
    case Kind::vstack:
    case Kind::hstack:
      return planStack(node, proposal).fit;
    case Kind::zstack: {
      Fit fit;
      for (const View& child : node.children) {
        const Fit c = size(child, proposal, Axis::none);
        fit.width = std::max(fit.width, c.width);
        fit.height = std::max(fit.height, c.height);
      }
      for (const View& child : node.children) {
        const Fit c = size(child, proposal, Axis::none);
        fit.baseline = earliest(
            fit.baseline,
            shifted(c.baseline, (fit.height - c.height) * fraction(node.alignment.vertical)));
      }
      return fit;
    }
    case Kind::spacer: {
      const auto along = [&](std::optional<double> p) {
        return std::max(p.value_or(node.minLength), node.minLength);
      };
      if (axis == Axis::horizontal) return {along(proposal.width), 0, std::nullopt};
      if (axis == Axis::vertical) return {0, along(proposal.height), std::nullopt};
      return {along(proposal.width), along(proposal.height), std::nullopt};
    }
    case Kind::text:
      return fitText(node, proposal).fit;
    case Kind::shape:
    case Kind::path:
      return {proposal.width.value_or(10), proposal.height.value_or(10), std::nullopt};
    case Kind::divider: {
      const double thickness = 1 / options_.pixelScale;
      if (axis == Axis::horizontal) return {thickness, proposal.height.value_or(0), std::nullopt};
      return {proposal.width.value_or(0), thickness, std::nullopt};
    }
    case Kind::symbol:
      return symbolFit(node);
    case Kind::frame:
      return frameFit(node, proposal, axis, nullptr, nullptr, nullptr);
    case Kind::padding: {
      const Insets& in = node.padding;
      const Fit c = size(node.children.front(), inset(proposal, in), axis);
      return {c.width + in.leading + in.trailing, c.height + in.top + in.bottom,
              shifted(c.baseline, in.top)};
    }
    case Kind::background:
      return size(node.children.back(), proposal, axis);
    case Kind::opacity:
    case Kind::link:
      return size(node.children.front(), proposal, axis);
    case Kind::fixedSize:
      return size(node.children.front(), {}, axis);
  }
  return {};
}

void Engine::place(const View& view, Proposal proposal, double x, double y, Axis axis,
                   double opacity, Box& box) {
  const Node& node = view.node();
  const Fit fit = size(view, proposal, axis);
  box.kind = node.kind;
  box.component = node.component;
  box.id = node.id;
  box.frame = {x, y, fit.width, fit.height};
  const auto child = [&](const View& v, Proposal p, double cx, double cy, Axis a, double o) {
    box.children.emplace_back();
    place(v, p, cx, cy, a, o, box.children.back());
  };
  switch (node.kind) {
    case Kind::empty:
    case Kind::spacer:
      break;
    case Kind::vstack:
    case Kind::hstack: {
      const StackPlan plan = planStack(node, proposal);
      const Axis inner = node.kind == Kind::hstack ? Axis::horizontal : Axis::vertical;
      for (size_t i = 0; i < plan.shown.size(); ++i)
        child(node.children[plan.shown[i]], plan.proposals[i], x + plan.x[i], y + plan.y[i], inner,
              opacity);
      break;
    }
    case Kind::zstack:
      for (const View& c : node.children) {
        const Fit f = size(c, proposal, Axis::none);
        child(c, proposal, x + (fit.width - f.width) * fraction(node.alignment.horizontal),
              y + (fit.height - f.height) * fraction(node.alignment.vertical), Axis::none, opacity);
      }
      break;
    case Kind::text: {
      const TextFit t = fitText(node, proposal);
      box.text = node.text;
      box.fontFamily = measurer_.family(node.style);
      box.style = node.style;
      box.fontSize = t.fontSize;
      box.lineLimit = node.lineLimit;
      box.alignment = node.multilineAlignment;
      box.truncated = t.truncated;
      box.wrapWidth = t.wrapWidth;
      box.color = resolve(node.color, opacity);
      break;
    }
    case Kind::symbol:
      box.text = node.text;
      box.style = node.style;
      box.color = resolve(node.color, opacity);
      break;
    case Kind::shape:
      box.shape = node.shape;
      box.cornerRadius = node.cornerRadius;
      box.color = resolve(node.color, opacity);
      break;
    case Kind::divider:
      box.color = resolve(node.color, opacity);
      break;
    case Kind::path:
      for (const Point& p : node.points) box.points.push_back({x + p.x, y + p.y});
      box.stroke = node.stroke;
      box.color = resolve(node.color, opacity);
      break;
    case Kind::frame: {
      Proposal offered;
      double dx = 0, dy = 0;
      frameFit(node, proposal, axis, &offered, &dx, &dy);
      child(node.children.front(), offered, x + dx, y + dy, axis, opacity);
      break;
    }
    case Kind::padding: {
      const Insets& in = node.padding;
      child(node.children.front(), inset(proposal, in), x + in.leading, y + in.top, axis, opacity);
      break;
    }
    case Kind::background: {
      const Proposal exact{fit.width, fit.height};
      const Fit back = size(node.children.front(), exact, Axis::none);
      child(node.children.front(), exact, x + (fit.width - back.width) / 2,
            y + (fit.height - back.height) / 2, Axis::none, opacity);
      child(node.children.back(), proposal, x, y, axis, opacity);
      break;
    }
    case Kind::opacity:
      child(node.children.front(), proposal, x, y, axis, opacity * node.opacity);
      break;
    case Kind::link:
      box.url = node.url;
      child(node.children.front(), proposal, x, y, axis, opacity);
      break;
    case Kind::fixedSize:
      child(node.children.front(), {}, x, y, axis, opacity);
      break;
  }
}

// Snaps every edge to the pixel grid, so that fills end on whole pixels.
void snap(Box& box, double scale) {
  const auto grid = [scale](double v) { return std::round(v * scale) / scale; };
  const double x0 = grid(box.frame.x), y0 = grid(box.frame.y);
  const double x1 = grid(box.frame.maxX()), y1 = grid(box.frame.maxY());
  box.frame = {x0, y0, x1 - x0, y1 - y0};
  for (Box& child : box.children) snap(child, scale);
}

void collect(const Box& box, std::vector<const Box*>& out) {
  out.push_back(&box);
  for (const Box& child : box.children) collect(child, out);
}

}  // namespace

Box layout(const View& root, Size canvas, const TextMeasurer& measurer,
           const LayoutOptions& options) {
  Engine engine(measurer, options);
  const Proposal whole{canvas.width, canvas.height};
  const Fit fit = engine.size(root, whole, Axis::none);
  Box box;
  engine.place(root, whole, (canvas.width - fit.width) / 2, (canvas.height - fit.height) / 2,
               Axis::none, 1, box);
  if (options.pixelScale > 0) snap(box, options.pixelScale);
  return box;
}

void PrintTo(const Rect& rect, std::ostream* os) {
  *os << "[" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "]";
}

std::vector<const Box*> allBoxes(const Box& root) {
  std::vector<const Box*> out;
  collect(root, out);
  return out;
}

}  // namespace tidemark::ui
