#include "apps/tidemark-widget/live/x11/X11Desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <glib-unix.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tidemark::cli {

using widget::WidgetPlacement::Rect;

std::unique_ptr<X11Desktop> X11Desktop::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::unique_ptr<X11Desktop>(new X11Desktop(display));
}

X11Desktop::X11Desktop(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)) {
  alpha_ = XMatchVisualInfo(display_, screen_, 32, TrueColor, &alphaInfo_) != 0;
}

X11Desktop::~X11Desktop() {
  if (source_) g_source_remove(source_);
  XCloseDisplay(display_);
}

Atom X11Desktop::atom(const char* name) {
  return XInternAtom(display_, name, False);
}

namespace {

std::string compositorSelection(int screen) {
  return "_NET_WM_CM_S" + std::to_string(screen);
}

}  // namespace

bool X11Desktop::composited() {
  return XGetSelectionOwner(display_, atom(compositorSelection(screen_).c_str())) != None;
}

// From the moment the events are asked for: a compositor that came or went before is seen in
// the state told at once.
void X11Desktop::followCompositor() {
  int event = 0, error = 0;
  if (XFixesQueryExtension(display_, &event, &error)) {
    fixesEvent_ = event;
    // A compositor that ends without giving the selection up (killed) is told by the other two.
    XFixesSelectSelectionInput(display_, root_, atom(compositorSelection(screen_).c_str()),
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  tellCompositor();
}

void X11Desktop::tellCompositor() {
  const bool now = composited();
  // Copied: a listener may come or go while the others hear.
  const auto listeners = listeners_;
  for (const auto& [window, listener] : listeners)
    if (listener.compositor) listener.compositor(now);
}

void X11Desktop::listen(::Window window, Listener listener) {
  listeners_[window] = std::move(listener);
}

void X11Desktop::forget(::Window window) {
  listeners_.erase(window);
}

std::vector<Rect> X11Desktop::monitors() {
  std::vector<Rect> found;
  int count = 0;
  int event = 0, error = 0;
  if (XRRQueryExtension(display_, &event, &error)) {
    if (XRRMonitorInfo* m = XRRGetMonitors(display_, root_, True, &count)) {
      // The primary monitor first.
      for (int i = 0; i < count; ++i)
        if (m[i].primary) found.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
      for (int i = 0; i < count; ++i)
        if (!m[i].primary) found.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
      XRRFreeMonitors(m);
    }
  }
  if (found.empty())
    found.push_back({0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)});
  return found;
}

Rect X11Desktop::primaryArea() {
  Rect area = monitors().front();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The work area of the first desktop: the screen less the panels' struts.
  if (XGetWindowProperty(display_, root_, atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 4) {
    const long* v = reinterpret_cast<const long*>(data);
    const int x = std::max(area.x, int(v[0])), y = std::max(area.y, int(v[1]));
    const int right = std::min(area.x + area.width, int(v[0] + v[2]));
    const int bottom = std::min(area.y + area.height, int(v[1] + v[3]));
    if (right - x > 0 && bottom - y > 0) area = {x, y, right - x, bottom - y};
  }
  if (data) XFree(data);
  return area;
}

double X11Desktop::scale() {
  if (const char* scale = std::getenv("GDK_SCALE")) {
    const int s = std::atoi(scale);
    if (s >= 1 && s <= 4) return s;
  }
  double scale = 1;
  if (char* resources = XResourceManagerString(display_)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value;
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        // Whole and half steps, as desktops offer them.
        if (dpi >= 96) scale = std::clamp(std::round(dpi / 96 * 2) / 2, 1.0, 4.0);
      }
      XrmDestroyDatabase(db);
    }
  }
  return scale;
}

namespace {

// A GLib source for the connection. Before each poll it sends what Xlib buffered and looks at
// Xlib's own queue, where a request's round trip may have left events that the socket no longer
// shows.
struct EventSource {
  GSource base;
  X11Desktop* desktop;
  gpointer fd;
};

gboolean prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  Display* d = reinterpret_cast<EventSource*>(source)->desktop->display();
  XFlush(d);
  return XEventsQueued(d, QueuedAlready) > 0;
}

gboolean check(GSource* source) {
  auto* s = reinterpret_cast<EventSource*>(source);
  return XEventsQueued(s->desktop->display(), QueuedAlready) > 0 ||
         (g_source_query_unix_fd(source, s->fd) & G_IO_IN);
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<EventSource*>(source)->desktop->drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs eventSourceFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

void X11Desktop::dispatchEvents() {
  GSource* source = g_source_new(&eventSourceFuncs, sizeof(EventSource));
  auto* s = reinterpret_cast<EventSource*>(source);
  s->desktop = this;
  s->fd = g_source_add_unix_fd(source, ConnectionNumber(display_), G_IO_IN);
  source_ = g_source_attach(source, nullptr);
  g_source_unref(source);
  followCompositor();
}

void X11Desktop::drain() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (fixesEvent_ >= 0 && event.type == fixesEvent_ + XFixesSelectionNotify) {
      tellCompositor();
      continue;
    }
    const auto listener = listeners_.find(event.xany.window);
    if (listener == listeners_.end()) continue;
    // Copied: the handler may end the window it is for.
    const auto handle = listener->second.event;
    if (handle) handle(event);
  }
}

}  // namespace tidemark::cli
