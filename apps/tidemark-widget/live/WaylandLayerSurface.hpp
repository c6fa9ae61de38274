// The layer-shell requests over a real Wayland connection (libwayland-client), with the
// protocol's interfaces written out as wayland-scanner would from wlr-layer-shell-unstable-v1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "widget/LayerShell.hpp"

struct wl_display;

namespace tidemark::cli {

// Whether the compositor of `display` offers zwlr_layer_shell_v1 (from its registry).
bool offersLayerShell(wl_display* display);

// What the compositor tells one layer surface.
struct LayerSurfaceEvents {
  std::function<void(uint32_t serial, uint32_t width, uint32_t height)> configure;
  std::function<void(int32_t scale)> scale;       // of the output the surface entered
  std::function<void(double x, double y)> click;  // the first button, in the surface's points
  std::function<void()> closed;
};

// The requests for one layer surface on a new wl_surface of `display`, with buffers from its
// wl_shm, and the events of its layer surface, of the outputs it enters and of the pointer.
std::unique_ptr<widget::LayerShell::LayerSurfaceRequests> waylandLayerSurface(
    wl_display* display, LayerSurfaceEvents events);

}  // namespace tidemark::cli
