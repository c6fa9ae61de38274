#include "ui/Dump.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tidemark::ui {

namespace {

void appendNumber(std::string& out, double value) {
  if (value == 0) value = 0;  // no "-0"
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void appendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void key(std::string& out, std::string_view name) {
  out += ',';
  appendString(out, name);
  out += ':';
}

void field(std::string& out, std::string_view name, std::string_view text) {
  key(out, name);
  appendString(out, text);
}

void field(std::string& out, std::string_view name, double number) {
  key(out, name);
  appendNumber(out, number);
}

std::string_view weightName(Weight weight) {
  switch (weight) {
    case Weight::medium:
      return "medium";
    case Weight::semibold:
      return "semibold";
    case Weight::regular:
      break;
  }
  return "regular";
}

std::string_view shapeName(ShapeKind shape) {
  switch (shape) {
    case ShapeKind::roundedRectangle:
      return "roundedRectangle";
    case ShapeKind::circle:
      return "circle";
    case ShapeKind::rectangle:
      break;
  }
  return "rectangle";
}

void appendBox(std::string& out, const Box& box) {
  out += "{\"kind\":";
  appendString(out, kindName(box.kind));
  if (!box.component.empty()) field(out, "component", box.component);
  if (!box.id.empty()) field(out, "id", box.id);
  key(out, "frame");
  out += '[';
  const double edges[4] = {box.frame.x, box.frame.y, box.frame.width, box.frame.height};
  for (int i = 0; i < 4; ++i) {
    if (i) out += ',';
    appendNumber(out, edges[i]);
  }
  out += ']';
  if (box.kind == Kind::text) {
    field(out, "text", box.text);
    key(out, "font");
    out += "{\"family\":";
    appendString(out, box.fontFamily);
    out += ",\"size\":";
    appendNumber(out, std::round(box.fontSize * 1000) / 1000);  // a shrunk size, to a thousandth
    out += ",\"weight\":";
    appendString(out, weightName(box.style.weight));
    out += box.style.rounded ? ",\"rounded\":true" : ",\"rounded\":false";
    out +=
        box.style.monospacedDigits ? ",\"monospacedDigits\":true}" : ",\"monospacedDigits\":false}";
    if (box.truncated) out += ",\"truncated\":true";
  }
  if (box.kind == Kind::symbol) field(out, "symbol", box.text);
  if (box.kind == Kind::shape) {
    field(out, "shape", shapeName(box.shape));
    if (box.shape == ShapeKind::roundedRectangle) field(out, "cornerRadius", box.cornerRadius);
  }
  if (box.kind == Kind::path) {
    key(out, "points");
    out += '[';
    for (size_t i = 0; i < box.points.size(); ++i) {
      out += i ? ",[" : "[";
      appendNumber(out, std::round(box.points[i].x * 1000) / 1000);
      out += ',';
      appendNumber(out, std::round(box.points[i].y * 1000) / 1000);
      out += ']';
    }
    out += ']';
    field(out, "lineWidth", box.stroke.width);
    if (!box.stroke.dash.empty()) {
      key(out, "dash");
      out += '[';
      for (size_t i = 0; i < box.stroke.dash.size(); ++i) {
        if (i) out += ',';
        appendNumber(out, box.stroke.dash[i]);
      }
      out += ']';
    }
  }
  if (box.color) field(out, "color", box.color->hex());
  if (!box.url.empty()) field(out, "url", box.url);
  if (!box.children.empty()) {
    key(out, "children");
    out += '[';
    for (size_t i = 0; i < box.children.size(); ++i) {
      if (i) out += ',';
      appendBox(out, box.children[i]);
    }
    out += ']';
  }
  out += '}';
}

void collectLinks(const Box& box, std::vector<LinkRegion>& out) {
  if (box.kind == Kind::link) out.push_back({box.url, box.frame});
  for (const Box& child : box.children) collectLinks(child, out);
}

}  // namespace

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::empty:
      return "EmptyView";
    case Kind::vstack:
      return "VStack";
    case Kind::hstack:
      return "HStack";
    case Kind::zstack:
      return "ZStack";
    case Kind::spacer:
      return "Spacer";
    case Kind::text:
      return "Text";
    case Kind::shape:
      return "Shape";
    case Kind::divider:
      return "Divider";
    case Kind::symbol:
      return "Symbol";
    case Kind::frame:
      return "Frame";
    case Kind::padding:
      return "Padding";
    case Kind::background:
      return "Background";
    case Kind::opacity:
      return "Opacity";
    case Kind::link:
      return "Link";
    case Kind::fixedSize:
      return "FixedSize";
    case Kind::path:
      return "Path";
  }
  return "EmptyView";
}

std::string dumpJson(const Box& root) {
  std::string out;
  appendBox(out, root);
  return out;
}

void PrintTo(const LinkRegion& region, std::ostream* os) {
  *os << region.url << " ";
  PrintTo(region.frame, os);
}

std::vector<LinkRegion> linkRegions(const Box& root) {
  std::vector<LinkRegion> out;
  collectLinks(root, out);
  return out;
}

std::optional<std::string> linkAt(const std::vector<LinkRegion>& regions, double x, double y) {
  std::optional<std::string> found;
  for (const LinkRegion& r : regions)
    if (x >= r.frame.x && x < r.frame.maxX() && y >= r.frame.y && y < r.frame.maxY()) found = r.url;
  return found;
}

}  // namespace tidemark::ui
