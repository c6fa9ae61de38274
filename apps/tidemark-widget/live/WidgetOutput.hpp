// The desktop the live widget's surfaces live on, behind one interface: an X11 display
// (x11/X11Output, plain windows, also through XWayland) or a Wayland compositor with the
// layer-shell protocol (wayland/LayerOutput, surfaces on the bottom layer). The host keeps one
// list of WidgetSurfaces and never asks which desktop it has. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "apps/tidemark-widget/live/MenuLayout.hpp"
#include "apps/tidemark-widget/live/WidgetSurface.hpp"
#include "ui/Color.hpp"
#include "widget/WidgetPlacement.hpp"

namespace tidemark::cli {

class WidgetOutput {
 public:
  // A right-click menu as the host gives it: its items in its colours, and what hears of the
  // item chosen.
  struct Menu {
    std::vector<MenuItem> items;
    ui::ColorScheme scheme = ui::ColorScheme::light;
    std::function<void(int action)> chosen;
  };
  // What the surfaces tell the host.
  struct Events {
    // After a drag: where the surface was left, in the units places() works in.
    std::function<void(WidgetSurface&, widget::WidgetPlacement::Point)> moved;
    // A right click: the menu to open there. Its choice is told from the main loop once the
    // surface's own event has been handled, so that it may end the surface.
    std::function<Menu(WidgetSurface&)> menu;
  };
  // How the desktop places the widget, in the units positions are kept in (the root window's
  // pixels on X11, points on a layer-shell output).
  struct Placing {
    double scale = 1;                                    // those units per point
    widget::WidgetPlacement::Rect area;                  // where the default stack goes
    std::vector<widget::WidgetPlacement::Rect> screens;  // where a remembered place counts
  };

  // The desktop this session offers: the layer shell where WAYLAND_DISPLAY names a compositor
  // that has it, else the X11 display DISPLAY names; none (said once in the widget's log) when
  // neither can be had.
  static std::unique_ptr<WidgetOutput> open();

  virtual ~WidgetOutput() = default;

  // Hands the desktop's events to its surfaces from the GLib main loop from now on; `lost` hears
  // once when the desktop ends the connection.
  virtual void start(std::function<void()> lost) = 0;
  // Where new surfaces of `families` go, in that order: each where it was left (`remembered`)
  // while that is still on a screen, else its place in the default stack of all `families`.
  std::vector<widget::WidgetPlacement::Point> places(
      const std::vector<widget::WidgetFamily>& families,
      const widget::WidgetPlacement::Positions& remembered);
  // A new surface of `family` at `at` (one of places()), shown once the host calls its show().
  virtual std::unique_ptr<WidgetSurface> create(widget::WidgetFamily family,
                                                widget::ConfigureTidemarkWidget configuration,
                                                widget::WidgetPlacement::Point at,
                                                Events events) = 0;
  // Sends the requests made so far and handles the events they left read but not handled
  // (which no readable socket would tell of).
  virtual void flush() = 0;

 protected:
  // The desktop as it is now; places() asks once a call.
  virtual Placing placing() = 0;
};

}  // namespace tidemark::cli
