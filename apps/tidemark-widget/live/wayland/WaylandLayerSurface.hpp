// The layer-shell requests over a real Wayland connection (libwayland-client), with the
// protocol's interfaces written out as wayland-scanner would from wlr-layer-shell-unstable-v1,
// and the other protocols it uses (xdg-shell, xdg-output, fractional scale, viewporter,
// relative pointer) as wayland-scanner wrote them from Debian's wayland-protocols; the pointer's
// image from libwayland-cursor.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "widget/LayerShell.hpp"

struct wl_display;

namespace tidemark::cli {

// What the compositor offers the widget: the layer-shell protocol, and the area of the output
// the widget's surfaces go on (the first the compositor told of), in points.
struct LayerShellOffer {
  bool layerShell = false;
  std::optional<widget::WidgetPlacement::Rect> outputArea;
};
LayerShellOffer layerShellOffer(wl_display* display);

// What the compositor tells one layer surface, and what the pointer does on it (in its points).
struct LayerSurfaceEvents {
  std::function<void(uint32_t serial, uint32_t width, uint32_t height)> configure;
  std::function<void(int32_t scale)> scale;  // of the output the surface entered
  std::function<void(uint32_t scale120)> fractionalScale;
  std::function<void(uint32_t buffer)> released;
  std::function<void()> frameDone;
  std::function<void(double x, double y)> press;  // the first button
  std::function<void(double x, double y)> motion;
  // How far the pointer itself moved while on the surface (zwp_relative_pointer_v1), where the
  // compositor tells it; `motion` is told as well.
  std::function<void(double dx, double dy)> relativeMotion;
  std::function<void(double x, double y)> release;
  std::function<void(double x, double y)> menu;  // a press of the second button
  std::function<void()> closed;
};

// What the pointer and the keyboard do on an open pop-up menu (in its points).
struct PopupEvents {
  std::function<void(double x, double y)> motion;
  std::function<void(double x, double y)> release;
  // The compositor closed it (a click elsewhere) or Escape was pressed.
  std::function<void()> dismissed;
};

// The requests for one layer surface on a new wl_surface of `display`, with buffers from its
// wl_shm, and its pop-up menu (xdg_popup, a child of the layer surface).
class WaylandLayer : public widget::LayerShell::LayerSurfaceRequests {
 public:
  using Painter = std::function<void(cairo_t* cr, int scale)>;
  // Opens a pop-up of `width` × `height` points beside x, y of the surface (kept on the output
  // by the compositor), grabbing the pointer and keyboard with the press that asked for it; it
  // is drawn by `painter` once the compositor has configured it. One at a time: a new one
  // replaces the old.
  virtual void openPopup(double x, double y, int width, int height, Painter painter,
                         PopupEvents events) = 0;
  // Draws the open pop-up again (a new hovered item).
  virtual void redrawPopup() = 0;
  virtual void closePopup() = 0;
  // Whether the compositor tells the pointer's own motions (relativeMotion).
  virtual bool tellsRelativeMotion() const = 0;
};

std::unique_ptr<WaylandLayer> waylandLayerSurface(wl_display* display, LayerSurfaceEvents events);

}  // namespace tidemark::cli
