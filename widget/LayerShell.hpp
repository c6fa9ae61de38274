// The widget on Wayland compositors that have the layer-shell protocol (sway, Hyprland, KDE
// Plasma and others on wlroots): each size a surface on the background layer, anchored to the
// output's top right at the place the host chose, taking no keyboard input and leaving panels
// their room. The protocol's requests sit behind `LayerSurfaceRequests`, so that the order and
// values the compositor gets can be checked without a compositor; the live widget's
// WaylandLayerSurface sends them over libwayland-client.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>

#include "widget/WidgetPlacement.hpp"

namespace tidemark::widget::LayerShell {

// zwlr_layer_shell_v1's values.
inline constexpr uint32_t backgroundLayer = 0;
inline constexpr uint32_t anchorTop = 1, anchorBottom = 2, anchorLeft = 4, anchorRight = 8;
inline constexpr uint32_t noKeyboard = 0;
inline constexpr const char* surfaceNamespace = "tidemark-widget";

// The requests of zwlr_layer_shell_v1 and zwlr_layer_surface_v1 that place one widget, and
// those of wl_surface and wl_shm that show its frames.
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
  virtual void setBufferScale(int32_t scale) = 0;
  // A new wl_shm buffer (ARGB8888, premultiplied as Cairo draws) of `width` × `height` pixels,
  // `stride` bytes a row, from a pool on shared memory: its pixels, to draw into before it is
  // attached; none when the memory cannot be had.
  virtual unsigned char* createBuffer(uint32_t width, uint32_t height, uint32_t stride) = 0;
  // wl_surface.attach of the buffer created last, at 0, 0.
  virtual void attach() = 0;
  virtual void damageBuffer(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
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

// One widget's layer surface from its placement on: nothing is drawn before the compositor's
// first configure; after it every new content, new size or new output scale is drawn into a
// fresh shared-memory buffer at the output's scale (so text stays sharp on HiDPI outputs), which
// is attached, damaged whole and committed.
class LayerSurface {
 public:
  // Paints the widget in points onto `cr` (already scaled to the buffer's pixels).
  using Painter = std::function<void(cairo_t* cr)>;

  LayerSurface(LayerSurfaceRequests& requests, const LayerPlacement& placement);

  // zwlr_layer_surface_v1.configure: a width or height of 0 leaves that one to the widget.
  void configure(uint32_t serial, uint32_t width, uint32_t height);
  // wl_output.scale of the output the surface is on (1 where none tells).
  void setScale(int32_t scale);
  // A new entry to show.
  void setContent(Painter painter);

  bool configured() const { return configured_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int32_t scale() const { return scale_; }

 private:
  void present();

  LayerSurfaceRequests& requests_;
  uint32_t width_, height_;
  int32_t scale_ = 1;
  bool configured_ = false;
  Painter painter_;
};

}  // namespace tidemark::widget::LayerShell
