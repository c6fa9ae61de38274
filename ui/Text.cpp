#include "ui/Text.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/PangoText.hpp"

namespace tidemark::ui {

namespace pango {

PangoContext* newContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

namespace {

PangoWeight pangoWeight(Weight weight) {
  switch (weight) {
    case Weight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case Weight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case Weight::regular:
      break;
  }
  return PANGO_WEIGHT_NORMAL;
}

PangoAlignment pangoAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::center:
      return PANGO_ALIGN_CENTER;
    case TextAlignment::trailing:
      return PANGO_ALIGN_RIGHT;
    case TextAlignment::leading:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The widest advance of the ten digits in the layout's font, in Pango units.
int widestDigit(PangoContext* context, const PangoFontDescription* font,
                PangoAttrList* attributes) {
  PangoLayout* digits = pango_layout_new(context);
  pango_layout_set_font_description(digits, font);
  pango_layout_set_attributes(digits, attributes);
  pango_layout_set_text(digits, "0123456789", -1);
  int widest = 0;
  for (GSList* l = pango_layout_get_lines_readonly(digits); l; l = l->next)
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(r->data)->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i)
        widest = std::max(widest, glyphs->glyphs[i].geometry.width);
    }
  g_object_unref(digits);
  return widest;
}

// Monospaced digits: "tnum" asks the font for tabular figures, but a face without them (the
// rounded one among them) keeps its proportional digits, and a percentage would change width
// with its value. The text is then given the width it would have with every digit as wide as
// the widest one: the digits keep their own advances, so the figure reads as one word ("91%",
// not "9 1 %"), and what they lack is added after the text's last glyph, so the box keeps its
// width whatever the value. With a font's own tabular figures this changes nothing. Glyph widths
// may be changed through pango_layout_get_lines before any extent is asked.
void equaliseDigits(PangoLayout* layout, int widest) {
  const char* text = pango_layout_get_text(layout);
  for (GSList* l = pango_layout_get_lines(layout); l; l = l->next) {
    int lacking = 0;
    PangoGlyphGeometry* last = nullptr;
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      const PangoGlyphItem* run = static_cast<PangoGlyphItem*>(r->data);
      PangoGlyphString* glyphs = run->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        PangoGlyphGeometry& g = glyphs->glyphs[i].geometry;
        last = &g;
        if (isDigit(text[run->item->offset + glyphs->log_clusters[i]]) && g.width < widest)
          lacking += widest - g.width;
      }
    }
    if (last) last->width += lacking;
  }
}

// The byte offsets where a cut may fall (between graphemes), in order.
std::vector<int> cutPositions(PangoLayout* layout) {
  int count = 0;
  const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &count);
  const char* text = pango_layout_get_text(layout);
  std::vector<int> positions;
  const char* at = text;
  for (int i = 0; i < count; ++i) {
    if (attributes[i].is_cursor_position) positions.push_back(int(at - text));
    if (*at) at = g_utf8_next_char(at);
  }
  return positions;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The first `length` bytes of `text` without the blanks they end in, followed by "…".
std::string cutText(std::string_view text, size_t length) {
  while (length > 0 && isBlank(text[length - 1])) --length;
  return std::string(text.substr(0, length)) + "\u2026";
}

int widthOf(PangoLayout* layout, const std::string& text) {
  pango_layout_set_text(layout, text.data(), int(text.size()));
  int width = 0;
  pango_layout_get_size(layout, &width, nullptr);
  return width;
}

// Pango's own ellipsis keeps a blank before the "…" where the cut falls after one ("pin the
// file …"). A text that does not fit is therefore cut here: the longest beginning that, with
// its trailing blanks gone and "…" added, fits the width.
void truncateAtWidth(PangoLayout* layout, std::string_view text, int width) {
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_width(layout, -1);
  if (widthOf(layout, std::string(text)) <= width) {
    pango_layout_set_width(layout, width);
    return;
  }
  const std::vector<int> positions = cutPositions(layout);
  size_t low = 0, high = positions.size();  // positions[low] always fits (0: "…" alone)
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    if (widthOf(layout, cutText(text, size_t(positions[middle]))) <= width)
      low = middle;
    else
      high = middle;
  }
  const std::string cut = cutText(text, positions.empty() ? 0 : size_t(positions[low]));
  pango_layout_set_text(layout, cut.data(), int(cut.size()));
  pango_layout_set_width(layout, width);
  // Should even "…" not fit, Pango's ellipsis marks the cut.
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
}

}  // namespace

PangoLayout* newLayout(PangoContext* context, const TextRequest& request,
                       const std::string& family) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family.c_str());
  pango_font_description_set_weight(font, pangoWeight(request.style.weight));
  pango_font_description_set_absolute_size(font, request.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  int widest = 0;
  if (request.style.monospacedDigits) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum 1"));
    pango_layout_set_attributes(layout, attributes);
    if (std::any_of(request.text.begin(), request.text.end(), isDigit))
      widest = widestDigit(context, font, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_font_description_free(font);
  pango_layout_set_text(layout, request.text.data(), static_cast<int>(request.text.size()));
  pango_layout_set_alignment(layout, pangoAlignment(request.alignment));
  if (request.lineLimit == 1) {
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (request.width)
      truncateAtWidth(layout, request.text,
                      static_cast<int>(std::floor(*request.width * PANGO_SCALE)));
  } else if (request.width) {
    pango_layout_set_width(layout, static_cast<int>(std::floor(*request.width * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (request.lineLimit > 1) {
      pango_layout_set_height(layout, -request.lineLimit);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  }
  if (widest > 0) equaliseDigits(layout, widest);
  return layout;
}

}  // namespace pango

struct PangoMeasurer::Impl {
  PangoContext* context = pango::newContext();
  ~Impl() { g_object_unref(context); }
};

PangoMeasurer::PangoMeasurer(FontFamilies families)
    : families_(std::move(families)), impl_(std::make_unique<Impl>()) {}

PangoMeasurer::~PangoMeasurer() = default;

std::string PangoMeasurer::family(const TextStyle& style) const {
  return style.rounded ? families_.rounded : families_.system;
}

TextMetrics PangoMeasurer::measure(const TextRequest& request) const {
  PangoLayout* layout = pango::newLayout(impl_->context, request, family(request.style));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMetrics metrics;
  // Text laid out in a set width is aligned inside it; its own extent is what it covers.
  metrics.width = static_cast<double>(logical.width) / PANGO_SCALE;
  metrics.height = static_cast<double>(logical.height) / PANGO_SCALE;
  metrics.baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  metrics.truncated = pango_layout_is_ellipsized(layout) ||
                      std::string_view(pango_layout_get_text(layout)) != request.text;
  g_object_unref(layout);
  return metrics;
}

namespace {

// The code points of `text`, each kept as its UTF-8 bytes.
std::vector<std::string_view> codePoints(std::string_view text) {
  std::vector<std::string_view> points;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    length = std::min(length, text.size() - i);
    points.push_back(text.substr(i, length));
    i += length;
  }
  return points;
}

// Greedy wrapping at blanks; a word longer than the width gets a line of its own.
std::vector<size_t> wrappedLineLengths(const std::vector<std::string_view>& points,
                                       size_t perLine) {
  std::vector<size_t> lines;
  size_t start = 0;
  while (start < points.size()) {
    size_t end = std::min(points.size(), start + std::max<size_t>(perLine, 1));
    if (end < points.size()) {
      size_t blank = end;
      while (blank > start && points[blank] != " ") --blank;
      if (blank > start) end = blank;
    }
    lines.push_back(end - start);
    start = end;
    while (start < points.size() && points[start] == " ") ++start;
  }
  return lines;
}

}  // namespace

TextMetrics FixedMeasurer::measure(const TextRequest& request) const {
  const auto points = codePoints(request.text);
  const double advance = advance_ * request.size;
  const double lineHeight = 1.2 * request.size;
  TextMetrics metrics{points.size() * advance, lineHeight, request.size, false};
  if (!request.width || metrics.width <= *request.width + 1e-9) return metrics;
  const auto fitting = static_cast<size_t>(std::floor(*request.width / advance + 1e-9));
  if (request.lineLimit == 1) {
    const size_t kept = fitting == 0 ? 0 : fitting - 1;
    metrics.width = (kept + 1) * advance;
    metrics.truncated = true;
    return metrics;
  }
  auto lines = wrappedLineLengths(points, fitting);
  if (request.lineLimit > 1 && lines.size() > static_cast<size_t>(request.lineLimit)) {
    lines.resize(request.lineLimit);
    metrics.truncated = true;
  }
  metrics.width = *std::max_element(lines.begin(), lines.end()) * advance;
  metrics.height = lines.size() * lineHeight;
  return metrics;
}

}  // namespace tidemark::ui

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration and caches until the process ends; LeakSanitizer is told
// so rather than reporting them at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
