// The layer-shell requests over a real Wayland connection (libwayland-client), with the
// protocol's interfaces written out as wayland-scanner would from wlr-layer-shell-unstable-v1.
#pragma once

#include <memory>

#include "widget/LayerShell.hpp"

struct wl_display;

namespace tidemark::cli {

// Whether the compositor of `display` offers zwlr_layer_shell_v1 (from its registry).
bool offersLayerShell(wl_display* display);

// The requests for one layer surface on a new wl_surface of `display`.
std::unique_ptr<widget::LayerShell::LayerSurfaceRequests> waylandLayerSurface(wl_display* display);

}  // namespace tidemark::cli
