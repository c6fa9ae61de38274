#include "apps/tidemark-widget/live/x11/WidgetWindow.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Layouts.hpp"
#include "widget/Palette.hpp"

namespace tidemark::cli {

using widget::WidgetPlacement::Point;

namespace {

// A press that moves further than this (in pixels) drags the widget instead of clicking it.
constexpr int dragThreshold = 4;

}  // namespace

WidgetWindow::WidgetWindow(X11Desktop& desktop, widget::WidgetFamily family,
                           widget::ConfigureTidemarkWidget configuration, Point at, Events events)
    : desktop_(desktop),
      family_(family),
      events_(std::move(events)),
      scale_(desktop.scale()),
      measurer_(widget::widgetFonts()),
      follower_(family, std::move(configuration),
                [this](const widget::SnapshotEntry& entry) { show(entry); }) {
  const ui::Size size = widget::widgetSize(family_);
  width_ = int(std::lround(size.width * scale_));
  height_ = int(std::lround(size.height * scale_));
  createWindow(at);
  desktop_.listen(window_, {[this](XEvent& e) { handle(e); },
                            [this](bool composited) { followCompositor(composited); }});
}

WidgetWindow::~WidgetWindow() {
  desktop_.forget(window_);
  XDestroyWindow(desktop_.display(), window_);
  if (colormap_) XFreeColormap(desktop_.display(), colormap_);
}

// The window has an alpha visual wherever the server offers one, as a window's visual is fixed
// for its life and a compositor may start or stop while it lives. With a compositor it stays
// transparent where the widget paints nothing (outside its rounded container); without one,
// where the server would show those pixels black, a shape mask cuts the corners.
void WidgetWindow::createWindow(Point at) {
  Display* d = desktop_.display();
  const XVisualInfo* alpha = desktop_.alphaVisual();
  argb_ = alpha != nullptr;
  alpha_ = argb_ && desktop_.composited();
  XSetWindowAttributes a{};
  a.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | StructureNotifyMask;
  a.border_pixel = 0;
  a.background_pixel = 0;
  unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
  Visual* visual = CopyFromParent;
  int depth = CopyFromParent;
  if (argb_) {
    colormap_ = XCreateColormap(d, desktop_.root(), alpha->visual, AllocNone);
    a.colormap = colormap_;
    mask |= CWColormap;
    visual = alpha->visual;
    depth = alpha->depth;
  }
  window_ = XCreateWindow(d, desktop_.root(), at.x, at.y, unsigned(width_), unsigned(height_), 0,
                          depth, InputOutput, visual, mask, &a);
  setDesktopHints();
  if (!alpha_) cutCorners();
}

void WidgetWindow::followCompositor(bool composited) {
  const bool alpha = argb_ && composited;
  if (alpha == alpha_) return;
  alpha_ = alpha;
  // A compositor draws a shaped window's edge unsmoothed: the shape goes while one runs.
  if (alpha_)
    uncutCorners();
  else
    cutCorners();
  paint();
}

void WidgetWindow::setDesktopHints() {
  Display* d = desktop_.display();
  const std::string title = std::string(widget::UsageWidget::displayName) + " (" +
                            std::string(widget::familyName(family_)) + ")";
  XStoreName(d, window_, title.c_str());
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_NAME"), desktop_.atom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  int(title.size()));
  XClassHint classHint{const_cast<char*>("tidemark-widget"), const_cast<char*>("Tidemark")};
  XSetClassHint(d, window_, &classHint);

  // Never the keyboard focus: no input hint and no WM_TAKE_FOCUS.
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = False;
  wm.initial_state = NormalState;
  XSetWMHints(d, window_, &wm);
  // Where the user (or the remembered place) put it, at a size that never changes.
  XSizeHints size{};
  size.flags = USPosition | PMinSize | PMaxSize | PWinGravity;
  size.min_width = size.max_width = width_;
  size.min_height = size.max_height = height_;
  size.win_gravity = StaticGravity;
  XSetWMNormalHints(d, window_, &size);

  // A part of the desktop: the desktop's layer below every window, shown by "show desktop",
  // on every workspace, in no taskbar or pager.
  const Atom type = desktop_.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const Atom states[] = {
      desktop_.atom("_NET_WM_STATE_BELOW"), desktop_.atom("_NET_WM_STATE_STICKY"),
      desktop_.atom("_NET_WM_STATE_SKIP_TASKBAR"), desktop_.atom("_NET_WM_STATE_SKIP_PAGER")};
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), 4);
  const long everyDesktop = 0xFFFFFFFF;
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
  const long pid = getpid();
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // No frame from window managers that do not know the desktop type (Motif's hints).
  const long motif[5] = {2, 0, 0, 0, 0};
  const Atom motifHints = desktop_.atom("_MOTIF_WM_HINTS");
  XChangeProperty(d, window_, motifHints, motifHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
}

// The container's rounded rectangle as the window's bounding shape.
void WidgetWindow::cutCorners() {
  Display* d = desktop_.display();
  int event = 0, error = 0;
  if (!XShapeQueryExtension(d, &event, &error)) return;
  Pixmap mask = XCreatePixmap(d, window_, unsigned(width_), unsigned(height_), 1);
  cairo_surface_t* surface = cairo_xlib_surface_create_for_bitmap(
      d, mask, ScreenOfDisplay(d, desktop_.screen()), width_, height_);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_scale(cr, scale_, scale_);
  const ui::Size size = widget::widgetSize(family_);
  ui::continuousRoundedRectangle(cr, 0, 0, size.width, size.height, widget::containerRadius);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  XShapeCombineMask(d, window_, ShapeBounding, 0, 0, mask, ShapeSet);
  XFreePixmap(d, mask);
}

void WidgetWindow::uncutCorners() {
  int event = 0, error = 0;
  if (XShapeQueryExtension(desktop_.display(), &event, &error))
    XShapeCombineMask(desktop_.display(), window_, ShapeBounding, 0, 0, None, ShapeSet);
}

void WidgetWindow::show() {
  if (mapped_) return;
  mapped_ = true;
  XMapWindow(desktop_.display(), window_);
}

bool WidgetWindow::hide() {
  if (!mapped_) return true;
  mapped_ = false;
  XUnmapWindow(desktop_.display(), window_);
  return true;
}

void WidgetWindow::configure(widget::ConfigureTidemarkWidget configuration) {
  follower_.configure(std::move(configuration));
}

void WidgetWindow::show(const widget::SnapshotEntry& entry) {
  box_ = widget::layoutWidget(entry, family_, measurer_, scale_);
  links_ = ui::linkRegions(*box_);
  paint();
}

void WidgetWindow::paint() {
  const auto& shown = follower_.shown();
  if (!box_ || !shown || !mapped_) return;
  Display* d = desktop_.display();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, window_, &attributes)) return;
  // Drawn into a pixmap and copied at once, so that no half-drawn widget shows.
  Pixmap back =
      XCreatePixmap(d, window_, unsigned(width_), unsigned(height_), unsigned(attributes.depth));
  cairo_surface_t* surface = cairo_xlib_surface_create(d, back, attributes.visual, width_, height_);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (alpha_) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    // Without see-through windows the pixels that the shape's edge keeps show the ground.
    const ui::ColorScheme scheme = widget::schemeOf(*shown);
    const ui::Rgba ground = widget::WidgetPalette::ground(scheme).resolved(scheme);
    cairo_set_source_rgba(cr, ground.red, ground.green, ground.blue, 1);
  }
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale_, scale_);
  ui::paint(*box_, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  GC gc = XCreateGC(d, window_, 0, nullptr);
  XCopyArea(d, back, window_, gc, 0, 0, unsigned(width_), unsigned(height_), 0, 0);
  XFreeGC(d, gc);
  XFreePixmap(d, back);
}

void WidgetWindow::handle(XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) paint();
      break;
    case MapNotify:
      paint();
      break;
    case ButtonPress:
      press(event.xbutton);
      break;
    case MotionNotify:
      motion(event.xmotion);
      break;
    case ButtonRelease:
      release(event.xbutton);
      break;
    default:
      break;
  }
}

void WidgetWindow::press(const XButtonEvent& e) {
  if (e.button == Button3) {
    if (events_.menu) events_.menu(*this, e.x_root, e.y_root);
    return;
  }
  if (e.button != Button1) return;
  press_ = Press{e.x_root, e.y_root, {e.x_root - e.x, e.y_root - e.y}};
}

void WidgetWindow::motion(const XMotionEvent& e) {
  if (!press_) return;
  const int dx = e.x_root - press_->rootX, dy = e.y_root - press_->rootY;
  if (!press_->dragging && std::abs(dx) < dragThreshold && std::abs(dy) < dragThreshold) return;
  press_->dragging = true;
  XMoveWindow(desktop_.display(), window_, press_->origin.x + dx, press_->origin.y + dy);
}

void WidgetWindow::release(const XButtonEvent& e) {
  if (e.button != Button1 || !press_) return;
  const Press p = *press_;
  press_.reset();
  if (!p.dragging) {
    openLink(e.x / scale_, e.y / scale_);
    return;
  }
  const Point to{p.origin.x + e.x_root - p.rootX, p.origin.y + e.y_root - p.rootY};
  if (events_.moved) events_.moved(*this, to);
}

void WidgetWindow::openLink(double x, double y) {
  if (const auto url = ui::linkAt(links_, x, y)) openWithDesktop(*url);
}

}  // namespace tidemark::cli
