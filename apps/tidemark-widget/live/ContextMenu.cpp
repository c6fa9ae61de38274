#include "apps/tidemark-widget/live/ContextMenu.hpp"

#include <X11/Xatom.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>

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

ContextMenu::ContextMenu(X11Desktop& desktop, std::vector<MenuItem> items, ColorScheme scheme,
                         int rootX, int rootY, std::function<void(int)> chosen)
    : desktop_(desktop),
      items_(std::move(items)),
      scheme_(scheme),
      chosen_(std::move(chosen)),
      scale_(desktop.scale()),
      measurer_(widget::widgetFonts()),
      size_{menuWidth, heightOf(items_)} {
  width_ = int(std::lround(size_.width * scale_));
  height_ = int(std::lround(size_.height * scale_));
  Display* d = desktop_.display();
  // Beside the pointer, so that the release of the button that opened it falls outside; kept
  // on the screen.
  int x = rootX + 1, y = rootY + 1;
  const int screenWidth = DisplayWidth(d, desktop_.screen());
  const int screenHeight = DisplayHeight(d, desktop_.screen());
  if (x + width_ > screenWidth) x = std::max(0, rootX - width_ - 1);
  if (y + height_ > screenHeight) y = std::max(0, rootY - height_ - 1);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.save_under = True;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  window_ = XCreateWindow(d, desktop_.root(), x, y, unsigned(width_), unsigned(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWSaveUnder | CWEventMask, &a);
  const Atom type = desktop_.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  XMapRaised(d, window_);
  lay();
  // Every pointer event comes here while the menu is open; the keyboard focus stays.
  XGrabPointer(d, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
}

ContextMenu::~ContextMenu() {
  close();
  XDestroyWindow(desktop_.display(), window_);
}

void ContextMenu::lay() {
  std::vector<View> rows;
  for (size_t i = 0; i < items_.size(); ++i) {
    const MenuItem& item = items_[i];
    if (item.separatedAbove)
      rows.push_back(Divider().opacity(0.4).padding(Insets::symmetric(8, 4)));
    View row = HStack({.alignment = VerticalAlignment::center, .spacing = 4},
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
  View menu = VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, std::move(rows))
                  .padding(inset)
                  .frame({.width = size_.width, .height = size_.height,
                          .alignment = Alignment::topLeading()})
                  .background(RoundedRectangle(6, widget::WidgetPalette::ground(scheme_)));
  box_ = layout(menu, size_, measurer_, {scheme_, scale_});
  regions_ = linkRegions(*box_);
  paint();
}

void ContextMenu::paint() {
  if (!box_) return;
  Display* d = desktop_.display();
  Visual* visual = DefaultVisual(d, desktop_.screen());
  cairo_surface_t* surface = cairo_xlib_surface_create(d, window_, visual, width_, height_);
  cairo_t* cr = cairo_create(surface);
  // An opaque edge in the ground's colour: the menu is a plain rectangle on every desktop.
  const Rgba ground = widget::WidgetPalette::ground(scheme_).resolved(scheme_);
  const Rgba edge = Color::tertiary().resolved(scheme_);
  cairo_set_source_rgb(cr, ground.red, ground.green, ground.blue);
  cairo_paint(cr);
  cairo_scale(cr, scale_, scale_);
  ui::paint(*box_, cr);
  cairo_set_source_rgba(cr, edge.red, edge.green, edge.blue, edge.alpha);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, size_.width - 1, size_.height - 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::optional<int> ContextMenu::itemAt(int x, int y) const {
  if (const auto hit = linkAt(regions_, x / scale_, y / scale_)) return std::stoi(*hit);
  return std::nullopt;
}

void ContextMenu::handle(XEvent& event) {
  if (!open_) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) paint();
      break;
    case MotionNotify: {
      const auto at = itemAt(event.xmotion.x, event.xmotion.y);
      if (at != hovered_) {
        hovered_ = at;
        lay();
      }
      break;
    }
    case ButtonPress:
      // A press outside the menu closes it; one inside chooses on its release.
      if (!itemAt(event.xbutton.x, event.xbutton.y) &&
          (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= width_ ||
           event.xbutton.y >= height_))
        close();
      break;
    case ButtonRelease:
      if (const auto at = itemAt(event.xbutton.x, event.xbutton.y)) {
        const int action = items_[size_t(*at)].action;
        close();
        if (chosen_) chosen_(action);
      }
      break;
    default:
      break;
  }
}

void ContextMenu::close() {
  if (!open_) return;
  open_ = false;
  XUngrabPointer(desktop_.display(), CurrentTime);
  XUnmapWindow(desktop_.display(), window_);
}

}  // namespace tidemark::cli
