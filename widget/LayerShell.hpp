// The widget on Wayland compositors that have the layer-shell protocol (sway, Hyprland, KDE
// Plasma and others on wlroots): each size a surface on the background layer, anchored to the
// output's top right at the place the host chose, taking no keyboard input and leaving panels
// their room. The protocol's requests sit behind `LayerSurfaceRequests`, so that the order and
// values the compositor gets can be checked without a compositor; the live widget's
// WaylandLayerSurface sends them over libwayland-client.
#pragma once

#include <cstdint>
#include <string>

#include "widget/WidgetPlacement.hpp"

namespace tidemark::widget::LayerShell {

// zwlr_layer_shell_v1's values.
inline constexpr uint32_t backgroundLayer = 0;
inline constexpr uint32_t anchorTop = 1, anchorBottom = 2, anchorLeft = 4, anchorRight = 8;
inline constexpr uint32_t noKeyboard = 0;
inline constexpr const char* surfaceNamespace = "tidemark-widget";

// The requests of zwlr_layer_shell_v1 and zwlr_layer_surface_v1 that place one widget, and
// wl_surface's commit.
class LayerSurfaceRequests {
 public:
  virtual ~LayerSurfaceRequests() = default;
  virtual void getLayerSurface(uint32_t layer, const std::string& nameSpace) = 0;
  virtual void setSize(uint32_t width, uint32_t height) = 0;
  virtual void setAnchor(uint32_t anchor) = 0;
  virtual void setExclusiveZone(int32_t zone) = 0;
  virtual void setMargin(int32_t top, int32_t right, int32_t bottom, int32_t left) = 0;
  virtual void setKeyboardInteractivity(uint32_t interactivity) = 0;
  virtual void ackConfigure(uint32_t serial) = 0;
  virtual void commit() = 0;
};

// Where one widget goes, in the surface's units (points): its size and its distance from the
// output's top and right edges.
struct LayerPlacement {
  uint32_t width = 0, height = 0;
  int32_t top = 0, right = 0;
  bool operator==(const LayerPlacement&) const = default;
};

// The placement of a window of `size` whose top-left corner is `at`, on an output covering
// `area` (all in points), as distances from the output's top right.
LayerPlacement placementFor(WidgetPlacement::Point at, WidgetPlacement::Rect size,
                            WidgetPlacement::Rect area);

// The requests that put a widget on the background layer, then the first commit, which asks
// the compositor for its configure event (a surface is drawn only after acknowledging it).
void placeOnBackground(LayerSurfaceRequests& requests, const LayerPlacement& placement);

// The compositor's configure event: acknowledged before the first buffer is attached.
void configured(LayerSurfaceRequests& requests, uint32_t serial);

}  // namespace tidemark::widget::LayerShell
