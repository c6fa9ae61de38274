#include "ui/Symbols.hpp"

#include <array>
#include <cmath>

namespace tidemark::ui {

namespace {

struct SymbolInfo {
  std::string_view name;
  double aspect;
  void (*draw)(cairo_t* cr, double w);  // in a box w wide and 1 tall
};

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
}

void roundedBox(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A window with a prompt: ">_".
void terminal(cairo_t* cr, double w) {
  cairo_set_line_width(cr, 0.08);
  roundedBox(cr, 0.04, 0.06, w - 0.08, 0.88, 0.2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.09);
  cairo_move_to(cr, 0.26, 0.32);
  cairo_line_to(cr, 0.45, 0.5);
  cairo_line_to(cr, 0.26, 0.68);
  line(cr, 0.54, 0.69, 0.84, 0.69);
  cairo_stroke(cr);
}

// Three strokes crossing in the middle.
void asterisk(cairo_t* cr, double w) {
  cairo_set_line_width(cr, 0.13);
  const double cx = w / 2, cy = 0.5, r = 0.4;
  for (int i = 0; i < 3; ++i) {
    const double angle = M_PI / 2 + i * M_PI / 3;
    line(cr, cx - r * std::cos(angle), cy - r * std::sin(angle), cx + r * std::cos(angle),
         cy + r * std::sin(angle));
  }
  cairo_stroke(cr);
}

// "</>".
void code(cairo_t* cr, double w) {
  cairo_set_line_width(cr, 0.1);
  cairo_move_to(cr, 0.36, 0.22);
  cairo_line_to(cr, 0.08, 0.5);
  cairo_line_to(cr, 0.36, 0.78);
  cairo_move_to(cr, w - 0.36, 0.22);
  cairo_line_to(cr, w - 0.08, 0.5);
  cairo_line_to(cr, w - 0.36, 0.78);
  line(cr, w / 2 + 0.14, 0.12, w / 2 - 0.14, 0.88);
  cairo_stroke(cr);
}

// A pointer with three short rays above its tip.
void pointer(cairo_t* cr, double) {
  cairo_move_to(cr, 0.36, 0.34);
  cairo_line_to(cr, 0.92, 0.58);
  cairo_line_to(cr, 0.66, 0.66);
  cairo_line_to(cr, 0.58, 0.92);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.06);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.085);
  line(cr, 0.24, 0.08, 0.28, 0.22);
  line(cr, 0.06, 0.26, 0.2, 0.3);
  line(cr, 0.08, 0.08, 0.18, 0.18);
  cairo_stroke(cr);
}

void unknown(cairo_t* cr, double w) {
  cairo_set_line_width(cr, 0.08);
  roundedBox(cr, 0.08, 0.08, w - 0.16, 0.84, 0.18);
  cairo_stroke(cr);
}

constexpr std::array<SymbolInfo, 4> symbols = {{
    {"terminal", 1.25, terminal},
    {"asterisk", 1.0, asterisk},
    {"chevron.left.forwardslash.chevron.right", 1.45, code},
    {"cursorarrow.rays", 1.0, pointer},
}};

const SymbolInfo* find(std::string_view name) {
  for (const SymbolInfo& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

bool hasSymbol(std::string_view name) {
  return find(name) != nullptr;
}

double symbolAspect(std::string_view name) {
  const SymbolInfo* s = find(name);
  return s ? s->aspect : 1.0;
}

void drawSymbol(cairo_t* cr, std::string_view name, double x, double y, double width, double height,
                Rgba color) {
  if (width <= 0 || height <= 0) return;
  const SymbolInfo* s = find(name);
  cairo_save(cr);
  // Drawn opaque into a group and laid down at the colour's opacity, so that strokes that cross
  // do not darken where they meet.
  cairo_push_group(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, height, height);
  cairo_set_source_rgb(cr, color.red, color.green, color.blue);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double w = width / height;
  if (s)
    s->draw(cr, w);
  else
    unknown(cr, w);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, color.alpha);
  cairo_restore(cr);
}

}  // namespace tidemark::ui
