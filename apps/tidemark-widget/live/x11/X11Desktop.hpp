// The X11 desktop the live widget's windows live on: the connection, its atoms, whether a
// compositor runs (then windows may be see-through), the monitors and the primary one's work
// area, the scale the desktop asks for, and the connection's events fed from the GLib main loop
// to the window each is for. Also what GNOME's Wayland session offers through XWayland. One per
// process, main thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widget/WidgetPlacement.hpp"

namespace tidemark::cli {

class X11Desktop {
 public:
  // The display DISPLAY names; none when it cannot be opened.
  static std::unique_ptr<X11Desktop> open();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  Display* display() const { return display_; }
  int screen() const { return screen_; }
  ::Window root() const { return root_; }
  Atom atom(const char* name);

  // Whether a compositing manager owns _NET_WM_CM_Sn: then a window with an alpha visual shows
  // what lies beneath where it paints nothing.
  bool composited();
  // A 32-bit TrueColor visual with alpha, if the server has one.
  const XVisualInfo* alphaVisual() const { return alpha_ ? &alphaInfo_ : nullptr; }

  // Every monitor (RandR), the whole screen when RandR tells none.
  std::vector<widget::WidgetPlacement::Rect> monitors();
  // The primary monitor (else the first) within the desktop's work area (_NET_WORKAREA).
  widget::WidgetPlacement::Rect primaryArea();
  // Pixels per point: GDK_SCALE when set, else Xft.dpi / 96 from the resource database, else 1.
  double scale();

  // What one window of this desktop hears once events are dispatched.
  struct Listener {
    std::function<void(XEvent&)> event;  // each event of the window
    // composited() when dispatching starts and whenever the selection changes hands (a
    // compositor starts, stops or is replaced), where the server has XFixes.
    std::function<void(bool composited)> compositor;
  };
  // `window`'s events go to `listener` until forget(window).
  void listen(::Window window, Listener listener);
  void forget(::Window window);

  // Feeds the connection's events to their windows' listeners from the GLib main loop from now
  // on, and follows the compositor.
  void dispatchEvents();
  // Handles every event read so far.
  void drain();

 private:
  explicit X11Desktop(Display* display);
  void followCompositor();
  void tellCompositor();

  Display* display_;
  int screen_;
  ::Window root_;
  bool alpha_ = false;
  XVisualInfo alphaInfo_{};
  std::map<::Window, Listener> listeners_;
  int fixesEvent_ = -1;  // XFixes' first event number, once the compositor is followed
  guint source_ = 0;
};

}  // namespace tidemark::cli
