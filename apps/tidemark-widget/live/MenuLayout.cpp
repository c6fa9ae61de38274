#include "apps/tidemark-widget/live/MenuLayout.hpp"

#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Palette.hpp"

namespace tidemark::cli {

using namespace ui;

namespace {

constexpr double menuWidth = 250;
constexpr double rowHeight = 24;
constexpr double dividerHeight = 9;
constexpr double inset = 5;

double heightOf(const std::vector<MenuItem>& items) {
  double h = 2 * inset;
  for (const MenuItem& item : items) h += rowHeight + (item.separatedAbove ? dividerHeight : 0);
  return h;
}

}  // namespace

MenuLayout::MenuLayout(std::vector<MenuItem> items, ColorScheme scheme)
    : items_(std::move(items)),
      scheme_(scheme),
      measurer_(widget::widgetFonts()),
      size_{menuWidth, heightOf(items_)} {}

void MenuLayout::layOut(double scale) {
  scale_ = scale;
  std::vector<View> rows;
  for (size_t i = 0; i < items_.size(); ++i) {
    const MenuItem& item = items_[i];
    if (item.separatedAbove)
      rows.push_back(Divider().opacity(0.4).padding(Insets::symmetric(8, 4)));
    View row =
        HStack(
            {.alignment = VerticalAlignment::center, .spacing = 4},
            {Text(item.checked ? "\u2713" : "")
                 .font(TextStyles::caption() | Weight::semibold)
                 .foreground(Color::primary())
                 .frame({.width = 14}),
             Text(item.title).font(TextStyles::caption()).foreground(Color::primary()).lineLimit(1),
             Spacer(0)})
            .padding(Insets::symmetric(8, 0))
            .frame({.height = rowHeight, .maxWidth = infinity});
    if (hovered_ && *hovered_ == int(i))
      row = row.background(RoundedRectangle(5, widget::WidgetPalette::track()));
    rows.push_back(row.link(std::to_string(i)));
  }
  View menu =
      VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, std::move(rows))
          .padding(inset)
          .frame(
              {.width = size_.width, .height = size_.height, .alignment = Alignment::topLeading()})
          .background(RoundedRectangle(6, widget::WidgetPalette::ground(scheme_)));
  box_ = layout(menu, size_, measurer_, {scheme_, scale_});
  regions_ = linkRegions(*box_);
}

bool MenuLayout::hover(std::optional<int> item) {
  if (item == hovered_) return false;
  hovered_ = item;
  layOut(scale_);
  return true;
}

void MenuLayout::paint(cairo_t* cr) const {
  if (!box_) return;
  // An opaque edge in the ground's colour: the menu is a plain rectangle on every desktop.
  const Rgba ground = widget::WidgetPalette::ground(scheme_).resolved(scheme_);
  const Rgba edge = Color::tertiary().resolved(scheme_);
  cairo_set_source_rgb(cr, ground.red, ground.green, ground.blue);
  cairo_rectangle(cr, 0, 0, size_.width, size_.height);
  cairo_fill(cr);
  ui::paint(*box_, cr);
  cairo_set_source_rgba(cr, edge.red, edge.green, edge.blue, edge.alpha);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, size_.width - 1, size_.height - 1);
  cairo_stroke(cr);
}

std::optional<int> MenuLayout::itemAt(double x, double y) const {
  if (const auto hit = linkAt(regions_, x, y)) return std::stoi(*hit);
  return std::nullopt;
}

}  // namespace tidemark::cli
