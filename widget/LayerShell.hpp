// The widget on Wayland compositors that have the layer-shell protocol (sway, Hyprland, KDE
// Plasma and others on wlroots): each size a surface on the bottom layer, anchored to the
// output's top right at the place the host chose, taking no keyboard input and leaving panels
// their room. The protocol's requests sit behind `LayerSurfaceRequests`, so that the order and
// values the compositor gets can be checked without a compositor; the live widget's
// WaylandLayerSurface sends them over libwayland-client.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widget/WidgetPlacement.hpp"

namespace tidemark::widget::LayerShell {

// zwlr_layer_shell_v1's values.
// The bottom layer: over every wallpaper (the background layer's), under every window. A
// compositor orders the surfaces of one layer as it likes (sway draws a later one below an
// earlier wallpaper), so the widget never shares the wallpaper's layer.
inline constexpr uint32_t bottomLayer = 1;
inline constexpr uint32_t anchorTop = 1, anchorBottom = 2, anchorLeft = 4, anchorRight = 8;
inline constexpr uint32_t noKeyboard = 0;
inline constexpr const char* surfaceNamespace = "tidemark-widget";

// A shared-memory buffer the requests made: its number, and its pixels to draw into.
struct Buffer {
  uint32_t id = 0;
  unsigned char* pixels = nullptr;
};

// The requests of zwlr_layer_shell_v1 and zwlr_layer_surface_v1 that place one widget, and
// those of wl_surface, wl_shm and wp_viewport that show its frames.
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
  // wp_viewport.set_destination: the surface's size in points whatever the buffer's pixels.
  virtual void setViewportDestination(int32_t width, int32_t height) = 0;
  // A new wl_shm buffer (ARGB8888, premultiplied as Cairo draws) of `width` × `height` pixels,
  // `stride` bytes a row, from a pool on shared memory; none when the memory cannot be had.
  virtual std::optional<Buffer> createBuffer(uint32_t width, uint32_t height, uint32_t stride) = 0;
  virtual void destroyBuffer(uint32_t id) = 0;
  // wl_surface.attach of buffer `id` at 0, 0.
  virtual void attach(uint32_t id) = 0;
  virtual void damageBuffer(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // wl_surface.frame: the compositor tells (frameDone) when a new frame is worth drawing.
  virtual void requestFrame() = 0;
};

// Where one widget goes, in the surface's units (points): its size and its distance from the
// output's top and right edges.
struct LayerPlacement {
  uint32_t width = 0, height = 0;
  int32_t top = 0, right = 0;
  bool operator==(const LayerPlacement&) const = default;
};

// What the compositor tells of one output.
struct OutputFacts {
  int32_t modeWidth = 0, modeHeight = 0;  // wl_output's current mode, in pixels
  int32_t transform = 0;                  // wl_output.transform (1, 3, 5, 7 turn it a quarter)
  int32_t scale = 1;                      // wl_output.scale
  // zxdg_output_v1's logical size, in points, where the compositor has xdg-output.
  int32_t logicalWidth = 0, logicalHeight = 0;
};

// The output's area in points (at 0, 0): xdg-output's logical size when told, else the mode
// (turned by its transform) divided by the scale; none while no size was told.
std::optional<WidgetPlacement::Rect> logicalArea(const OutputFacts& output);

// The placement of a window of `size` whose top-left corner is `at`, on an output covering
// `area` (all in points), as distances from the output's top right.
LayerPlacement placementFor(WidgetPlacement::Point at, WidgetPlacement::Rect size,
                            WidgetPlacement::Rect area);
// The top-left corner of `placement` on an output covering `area`.
WidgetPlacement::Point cornerOf(const LayerPlacement& placement, WidgetPlacement::Rect area);

// The requests that put a widget on the bottom layer, then the first commit, which asks the
// compositor for its configure event (a surface is drawn only after acknowledging it).
void placeOnBottom(LayerSurfaceRequests& requests, const LayerPlacement& placement);

// The compositor's configure event: acknowledged before the first buffer is attached.
void configured(LayerSurfaceRequests& requests, uint32_t serial);

// A press of the first button on a layer surface and the drag it may become. Layer surfaces
// cannot be moved by the pointer: the drag changes the margins by how far the pointer has gone
// since the press, so that the point pressed stays under it. That distance is best told by the
// pointer's own motions (zwp_relative_pointer_v1, `movedBy`). Without them it comes from the
// pointer's positions on the surface (`moved`), taken as sway gives them while the button is
// held: relative to where the surface was at the press, however far it has moved since. The
// surface stays on the output.
class Drag {
 public:
  // A press more than this many points away from where it began is a drag, not a click.
  static constexpr double threshold = 4;

  Drag(const LayerPlacement& from, WidgetPlacement::Rect area, double x, double y);
  // The pointer at x, y of the surface as it was at the press: the new placement once the
  // press has become a drag, else none.
  std::optional<LayerPlacement> moved(double x, double y);
  // The pointer moved by dx, dy points: the same.
  std::optional<LayerPlacement> movedBy(double dx, double dy);
  bool dragging() const { return dragging_; }
  const LayerPlacement& placement() const { return placement_; }

 private:
  // The pointer dx, dy from the point pressed.
  std::optional<LayerPlacement> away(double dx, double dy);

  LayerPlacement from_, placement_;
  WidgetPlacement::Rect area_;
  double pressX_, pressY_;
  double dx_ = 0, dy_ = 0;  // the relative motions so far
  bool dragging_ = false;
};

// One widget's layer surface from its placement on: nothing is drawn before the compositor's
// first configure; after it every new content, new size or new scale is drawn into a
// shared-memory buffer that the compositor does not hold (it may read one until it releases it),
// which is attached, damaged whole and committed, with a frame callback. While that callback is
// pending nothing is drawn: the last change waits for it and is drawn then. At an integer scale
// (wl_output.scale) the buffer is drawn at that scale; at a fractional one
// (wp_fractional_scale_v1) at the scale rounded up, shown at the widget's size in points through
// the viewport.
class LayerSurface {
 public:
  // Paints the widget in points onto `cr` (already scaled to the buffer's pixels, `scale` to a
  // point).
  using Painter = std::function<void(cairo_t* cr, int scale)>;

  // The buffers go with the requests (the surface they are attached to goes with them).
  LayerSurface(LayerSurfaceRequests& requests, const LayerPlacement& placement);
  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;

  // zwlr_layer_surface_v1.configure: a width or height of 0 leaves that one to the widget.
  void configure(uint32_t serial, uint32_t width, uint32_t height);
  // wl_output.scale of the output the surface is on (1 where none tells).
  void setScale(int32_t scale);
  // wp_fractional_scale_v1.preferred_scale, in 120ths; from then on it rules over setScale.
  void setFractionalScale(uint32_t scale120);
  // A new entry to show.
  void setContent(Painter painter);
  // New margins (a drag), committed at once.
  void moveTo(int32_t top, int32_t right);
  // wl_buffer.release: the compositor no longer reads buffer `id`.
  void released(uint32_t id);
  // wl_callback.done of the frame callback.
  void frameDone();

  bool configured() const { return configured_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // The buffer's pixels per point.
  int bufferScale() const;
  const LayerPlacement& placement() const { return placement_; }

 private:
  struct Slot {
    uint32_t id;
    int width, height, stride;
    unsigned char* pixels;
    bool held;
  };

  void present();
  void draw();
  Slot* freeBuffer(int width, int height, int stride);

  LayerSurfaceRequests& requests_;
  LayerPlacement placement_;
  uint32_t width_, height_;
  int32_t scale_ = 1;
  uint32_t scale120_ = 0;  // the fractional scale, once told
  bool configured_ = false;
  bool framePending_ = false;
  bool dirty_ = false;  // a change waits for the frame callback
  Painter painter_;
  std::vector<Slot> buffers_;
};

}  // namespace tidemark::widget::LayerShell
