#include "apps/tidemark-widget/live/wayland/WaylandLayerSurface.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "apps/tidemark-widget/protocols/LayerShellProtocol.hpp"
#include "fractional-scale-v1-client.h"
#include "relative-pointer-unstable-v1-client.h"
#include "viewporter-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace tidemark::cli {

using widget::LayerShell::Buffer;
using widget::LayerShell::OutputFacts;

namespace {

using namespace wayland;

template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t version,
        uint32_t most) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(version, most)));
}

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  OutputFacts facts;
};

// The globals the widget binds.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_proxy* layerShell = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  uint32_t seatCapabilities = 0;
  // Told of each change of the seat's capabilities after the first.
  std::function<void()> capabilitiesChanged;
  xdg_wm_base* wmBase = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional = nullptr;
  zwp_relative_pointer_manager_v1* relativePointers = nullptr;
  // In the order the compositor told of them; each in its own allocation, which the outputs'
  // listeners write into.
  std::vector<std::unique_ptr<Output>> outputs;

  Output* find(wl_output* output) {
    for (auto& o : outputs)
      if (o->output == output) return o.get();
    return nullptr;
  }
};

void onOutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                      const char*, const char*, int32_t transform) {
  static_cast<Output*>(data)->facts.transform = transform;
}
void onOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto& facts = static_cast<Output*>(data)->facts;
  facts.modeWidth = width, facts.modeHeight = height;
}
void onOutputDone(void*, wl_output*) {}
void onOutputScale(void* data, wl_output*, int32_t scale) {
  static_cast<Output*>(data)->facts.scale = scale;
}
const wl_output_listener outputListener = {onOutputGeometry, onOutputMode, onOutputDone,
                                           onOutputScale,    nullptr,      nullptr};

void onLogicalPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto& facts = static_cast<Output*>(data)->facts;
  facts.logicalWidth = width, facts.logicalHeight = height;
}
void onXdgOutputDone(void*, zxdg_output_v1*) {}
void onXdgOutputName(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {
    onLogicalPosition, onLogicalSize, onXdgOutputDone, onXdgOutputName, onXdgOutputName};

void onSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  auto* g = static_cast<Globals*>(data);
  g->seatCapabilities = capabilities;
  if (g->capabilitiesChanged) g->capabilitiesChanged();
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onSeatCapabilities, onSeatName};

void onPing(void*, xdg_wm_base* wmBase, uint32_t serial) {
  xdg_wm_base_pong(wmBase, serial);
}
const xdg_wm_base_listener wmBaseListener = {onPing};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
  if (is(layerShellInterface)) {
    g->layerShell = bind<wl_proxy>(registry, name, &layerShellInterface, version, 4);
  } else if (is(wl_compositor_interface)) {
    g->compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (is(wl_shm_interface)) {
    g->shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (is(wl_seat_interface) && !g->seat) {
    // Version 5 at most: the pointer's later events (value120, relative direction) go unasked.
    g->seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
    wl_seat_add_listener(g->seat, &seatListener, g);
  } else if (is(wl_output_interface)) {
    // Version 2 for the scale event; name and description (version 4) are not needed.
    auto& o = g->outputs.emplace_back(std::make_unique<Output>());
    o->output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
    wl_output_add_listener(o->output, &outputListener, o.get());
  } else if (is(xdg_wm_base_interface)) {
    g->wmBase = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
    xdg_wm_base_add_listener(g->wmBase, &wmBaseListener, nullptr);
  } else if (is(zxdg_output_manager_v1_interface)) {
    g->outputManager =
        bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
  } else if (is(wp_viewporter_interface)) {
    g->viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  } else if (is(zwp_relative_pointer_manager_v1_interface)) {
    g->relativePointers = bind<zwp_relative_pointer_manager_v1>(
        registry, name, &zwp_relative_pointer_manager_v1_interface, version, 1);
  } else if (is(wp_fractional_scale_manager_v1_interface)) {
    g->fractional = bind<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
  }
}

void releaseGlobals(Globals& g) {
  for (auto& o : g.outputs) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
  }
  if (g.seat) wl_seat_destroy(g.seat);
  if (g.shm) wl_shm_destroy(g.shm);
  if (g.layerShell) wl_proxy_destroy(g.layerShell);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  if (g.wmBase) xdg_wm_base_destroy(g.wmBase);
  if (g.outputManager) zxdg_output_manager_v1_destroy(g.outputManager);
  if (g.viewporter) wp_viewporter_destroy(g.viewporter);
  if (g.fractional) wp_fractional_scale_manager_v1_destroy(g.fractional);
  if (g.relativePointers) zwp_relative_pointer_manager_v1_destroy(g.relativePointers);
  g = {};
}

void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

// Binds into `g`, which stays where it is. A second roundtrip brings the outputs' modes and
// scales and the seat's capabilities, a third xdg-output's logical sizes.
void bindGlobals(wl_display* display, Globals& g) {
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  if (!g.outputs.empty() || g.seat) wl_display_roundtrip(display);
  if (g.outputManager && !g.outputs.empty()) {
    for (auto& o : g.outputs) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(g.outputManager, o->output);
      zxdg_output_v1_add_listener(o->xdg, &xdgOutputListener, o.get());
    }
    wl_display_roundtrip(display);
  }
}

// A shared-memory buffer: our mapping of the memory the compositor maps, and the wl_buffer.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* pixels = MAP_FAILED;
  size_t length = 0;

  ~ShmBuffer() {
    // The compositor keeps its own mapping of a buffer it still reads; this memory is never
    // drawn into again.
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels != MAP_FAILED) munmap(pixels, length);
  }
};

std::unique_ptr<ShmBuffer> shmBuffer(wl_shm* shm, uint32_t width, uint32_t height,
                                     uint32_t stride) {
  auto b = std::make_unique<ShmBuffer>();
  b->length = size_t(stride) * height;
  const int fd = memfd_create("tidemark-widget", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, off_t(b->length)) == 0)
    b->pixels = mmap(nullptr, b->length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (b->pixels != MAP_FAILED) {
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(b->length));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), int32_t(stride),
                                          WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory: the pool and our descriptor are not needed further.
    wl_shm_pool_destroy(pool);
  }
  close(fd);
  return b->buffer ? std::move(b) : nullptr;
}

// Draws `painter` at `scale` into a new buffer of `width` × `height` points.
std::unique_ptr<ShmBuffer> drawn(wl_shm* shm, int width, int height, int scale,
                                 const WaylandLayer::Painter& painter) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width * scale);
  auto b = shmBuffer(shm, uint32_t(width * scale), uint32_t(height * scale), uint32_t(stride));
  if (!b) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(b->pixels), CAIRO_FORMAT_ARGB32, width * scale, height * scale,
      stride);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  painter(cr, scale);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return b;
}

// The menu's pop-up: its own wl_surface as an xdg_popup whose parent is the layer surface.
struct Popup {
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_popup* popup = nullptr;
  wp_viewport* viewport = nullptr;
  int width = 0, height = 0;
  bool configured = false;
  WaylandLayer::Painter painter;
  PopupEvents events;
  std::unique_ptr<ShmBuffer> buffer;

  ~Popup() {
    if (viewport) wp_viewport_destroy(viewport);
    if (popup) xdg_popup_destroy(popup);
    if (xdgSurface) xdg_surface_destroy(xdgSurface);
    if (surface) wl_surface_destroy(surface);
  }
};

class WaylandLayerSurface final : public WaylandLayer {
 public:
  WaylandLayerSurface(wl_display* display, LayerSurfaceEvents events)
      : display_(display), events_(std::move(events)) {
    bindGlobals(display, globals_);
    if (globals_.compositor) {
      surface_ = wl_compositor_create_surface(globals_.compositor);
      wl_surface_add_listener(surface_, &surfaceListener, this);
    }
    // Fractional scales only where the viewport can show the larger buffer at the widget's size.
    if (surface_ && globals_.viewporter && globals_.fractional) {
      viewport_ = wp_viewporter_get_viewport(globals_.viewporter, surface_);
      fractional_ =
          wp_fractional_scale_manager_v1_get_fractional_scale(globals_.fractional, surface_);
      wp_fractional_scale_v1_add_listener(fractional_, &fractionalListener, this);
    }
    // The seat's pointer and keyboard as they come and go (a mouse plugged in later).
    followSeat();
    globals_.capabilitiesChanged = [this] { followSeat(); };
  }
  ~WaylandLayerSurface() override {
    popup_.reset();
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    if (frame_) wl_callback_destroy(frame_);
    buffers_.clear();
    if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_) wp_viewport_destroy(viewport_);
    releaseDevice(keyboard_);
    releasePointer();
    if (layerSurface_) wl_proxy_destroy(layerSurface_);
    if (surface_) wl_surface_destroy(surface_);
    releaseGlobals(globals_);
    wl_display_flush(display_);
  }

  void getLayerSurface(uint32_t layer, const std::string& nameSpace) override {
    if (!globals_.layerShell || !surface_) return;
    // On the output whose size the placement was made for.
    wl_output* output = globals_.outputs.empty() ? nullptr : globals_.outputs.front()->output;
    layerSurface_ = wl_proxy_marshal_flags(globals_.layerShell, 0, &layerSurfaceInterface,
                                           wl_proxy_get_version(globals_.layerShell), 0, nullptr,
                                           surface_, output, layer, nameSpace.c_str());
    if (layerSurface_)
      wl_proxy_add_listener(layerSurface_, reinterpret_cast<void (**)(void)>(&layerSurfaceListener),
                            this);
  }
  void setSize(uint32_t width, uint32_t height) override { send(setSizeOpcode, width, height); }
  void setAnchor(uint32_t anchor) override { send(setAnchorOpcode, anchor); }
  void setExclusiveZone(int32_t zone) override { send(setExclusiveZoneOpcode, zone); }
  void setMargin(int32_t top, int32_t right, int32_t bottom, int32_t left) override {
    send(setMarginOpcode, top, right, bottom, left);
  }
  void setKeyboardInteractivity(uint32_t interactivity) override {
    send(setKeyboardInteractivityOpcode, interactivity);
  }
  void ackConfigure(uint32_t serial) override { send(ackConfigureOpcode, serial); }
  void commit() override {
    if (surface_) wl_surface_commit(surface_);
    wl_display_flush(display_);
  }
  void setBufferScale(int32_t scale) override {
    if (surface_) wl_surface_set_buffer_scale(surface_, scale);
    bufferScale_ = scale;
  }
  void setViewportDestination(int32_t width, int32_t height) override {
    if (viewport_) wp_viewport_set_destination(viewport_, width, height);
  }
  std::optional<Buffer> createBuffer(uint32_t width, uint32_t height, uint32_t stride) override {
    if (!globals_.shm) return std::nullopt;
    auto b = shmBuffer(globals_.shm, width, height, stride);
    if (!b) return std::nullopt;
    const uint32_t id = ++lastBuffer_;
    wl_buffer_add_listener(b->buffer, &bufferListener, this);
    auto* pixels = static_cast<unsigned char*>(b->pixels);
    ids_[b->buffer] = id;
    buffers_[id] = std::move(b);
    return Buffer{id, pixels};
  }
  void destroyBuffer(uint32_t id) override {
    const auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    ids_.erase(it->second->buffer);
    buffers_.erase(it);
  }
  void attach(uint32_t id) override {
    const auto it = buffers_.find(id);
    if (surface_ && it != buffers_.end()) wl_surface_attach(surface_, it->second->buffer, 0, 0);
  }
  void damageBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (!surface_) return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4)
      wl_surface_damage_buffer(surface_, x, y, width, height);
    else
      wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  }
  void requestFrame() override {
    if (!surface_) return;
    if (frame_) wl_callback_destroy(frame_);
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frameListener, this);
  }

  void openPopup(double x, double y, int width, int height, Painter painter,
                 PopupEvents events) override {
    popup_.reset();
    if (!globals_.wmBase || !layerSurface_ || !globals_.seat) return;
    auto p = std::make_unique<Popup>();
    p->width = width, p->height = height;
    p->painter = std::move(painter);
    p->events = std::move(events);
    p->surface = wl_compositor_create_surface(globals_.compositor);
    p->xdgSurface = xdg_wm_base_get_xdg_surface(globals_.wmBase, p->surface);
    xdg_surface_add_listener(p->xdgSurface, &popupSurfaceListener, this);
    xdg_positioner* positioner = xdg_wm_base_create_positioner(globals_.wmBase);
    xdg_positioner_set_size(positioner, width, height);
    // Below and right of the pointer, flipped or slid to stay on the output.
    xdg_positioner_set_anchor_rect(positioner, int32_t(x), int32_t(y), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner,
                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
    // The layer surface is its parent: no xdg parent here, layer-shell's get_popup instead.
    p->popup = xdg_surface_get_popup(p->xdgSurface, nullptr, positioner);
    xdg_positioner_destroy(positioner);
    xdg_popup_add_listener(p->popup, &popupListener, this);
    wl_proxy_marshal_flags(layerSurface_, getPopupOpcode, nullptr,
                           wl_proxy_get_version(layerSurface_), 0, p->popup);
    // The grab closes it on a click elsewhere and gives it the keyboard (for Escape).
    xdg_popup_grab(p->popup, globals_.seat, pressSerial_);
    if (viewport_ && globals_.viewporter)
      p->viewport = wp_viewporter_get_viewport(globals_.viewporter, p->surface);
    wl_surface_commit(p->surface);
    popup_ = std::move(p);
    wl_display_flush(display_);
  }

  void redrawPopup() override {
    Popup* p = popup_.get();
    if (!p || !p->configured || !globals_.shm) return;
    const int scale = scale120_ ? int((scale120_ + 119) / 120) : bufferScale_;
    // A new buffer each time: the one before may still be read; it goes when this one comes.
    auto b = drawn(globals_.shm, p->width, p->height, std::max(scale, 1), p->painter);
    if (!b) return;
    if (p->viewport) {
      wl_surface_set_buffer_scale(p->surface, 1);
      wp_viewport_set_destination(p->viewport, p->width, p->height);
    } else {
      wl_surface_set_buffer_scale(p->surface, std::max(scale, 1));
    }
    wl_surface_attach(p->surface, b->buffer, 0, 0);
    wl_surface_damage(p->surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(p->surface);
    p->buffer = std::move(b);
    wl_display_flush(display_);
  }

  void closePopup() override {
    popup_.reset();
    onPopup_ = false;
    wl_display_flush(display_);
  }

  bool tellsRelativeMotion() const override { return globals_.relativePointers != nullptr; }

 private:
  // zwlr_layer_surface_v1's events, by hand as the interface is.
  static void onConfigure(void* self, wl_proxy*, uint32_t serial, uint32_t width, uint32_t height) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (s->events_.configure) s->events_.configure(serial, width, height);
  }
  static void onClosed(void* self, wl_proxy*) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (s->events_.closed) s->events_.closed();
  }
  struct LayerSurfaceListener {
    void (*configure)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t);
    void (*closed)(void*, wl_proxy*);
  };
  static inline LayerSurfaceListener layerSurfaceListener = {onConfigure, onClosed};

  static void onEnter(void* self, wl_surface*, wl_output* output) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (const Output* o = s->globals_.find(output); o && s->events_.scale)
      s->events_.scale(o->facts.scale);
  }
  static void onLeave(void*, wl_surface*, wl_output*) {}
  static constexpr wl_surface_listener surfaceListener = {onEnter, onLeave};

  static void onPreferredScale(void* self, wp_fractional_scale_v1*, uint32_t scale120) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->scale120_ = scale120;
    if (s->events_.fractionalScale) s->events_.fractionalScale(scale120);
  }
  static constexpr wp_fractional_scale_v1_listener fractionalListener = {onPreferredScale};

  static void onRelease(void* self, wl_buffer* buffer) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    const auto it = s->ids_.find(buffer);
    if (it != s->ids_.end() && s->events_.released) s->events_.released(it->second);
  }
  static constexpr wl_buffer_listener bufferListener = {onRelease};

  static void onFrameDone(void* self, wl_callback* callback, uint32_t) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    wl_callback_destroy(callback);
    if (s->frame_ == callback) s->frame_ = nullptr;
    if (s->events_.frameDone) s->events_.frameDone();
  }
  static constexpr wl_callback_listener frameListener = {onFrameDone};

  static void onRelativeMotion(void* self, zwp_relative_pointer_v1*, uint32_t, uint32_t,
                               wl_fixed_t dx, wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (s->inside_ && !s->onPopup_ && s->events_.relativeMotion)
      s->events_.relativeMotion(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
  }
  static constexpr zwp_relative_pointer_v1_listener relativeListener = {onRelativeMotion};

  // Gets the pointer and keyboard the seat now has, and lets go of those it no longer has.
  void followSeat() {
    if (!globals_.seat) return;
    const uint32_t caps = globals_.seatCapabilities;
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
      pointer_ = wl_seat_get_pointer(globals_.seat);
      wl_pointer_add_listener(pointer_, &pointerListener, this);
      if (globals_.relativePointers) {
        relativePointer_ = zwp_relative_pointer_manager_v1_get_relative_pointer(
            globals_.relativePointers, pointer_);
        zwp_relative_pointer_v1_add_listener(relativePointer_, &relativeListener, this);
      }
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
      releasePointer();
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
      keyboard_ = wl_seat_get_keyboard(globals_.seat);
      wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
      releaseDevice(keyboard_);
    }
  }

  void releasePointer() {
    if (relativePointer_) zwp_relative_pointer_v1_destroy(relativePointer_);
    relativePointer_ = nullptr;
    releaseDevice(pointer_);
    inside_ = onPopup_ = false;
  }

  // wl_pointer.release and wl_keyboard.release (seat version 3) tell the compositor; before
  // it only our side goes.
  static void releaseDevice(wl_pointer*& pointer) {
    if (!pointer) return;
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
      wl_pointer_release(pointer);
    else
      wl_pointer_destroy(pointer);
    pointer = nullptr;
  }
  static void releaseDevice(wl_keyboard*& keyboard) {
    if (!keyboard) return;
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
      wl_keyboard_release(keyboard);
    else
      wl_keyboard_destroy(keyboard);
    keyboard = nullptr;
  }

  // The theme's default arrow (XCURSOR_THEME and XCURSOR_SIZE, as other clients take them) at
  // the widget's scale, on a surface of its own that every enter shows: without it the pointer
  // keeps whatever image the client it came from set.
  void showArrow(wl_pointer* pointer, uint32_t serial) {
    const int scale = std::max(1, scale120_ ? int((scale120_ + 119) / 120) : bufferScale_);
    if (!cursorTheme_ || cursorScale_ != scale) {
      if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
      const char* size = std::getenv("XCURSOR_SIZE");
      const int points = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
      cursorTheme_ =
          wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), points * scale, globals_.shm);
      cursorScale_ = scale;
    }
    wl_cursor* arrow = nullptr;
    for (const char* name : {"default", "left_ptr"})
      if (!arrow && cursorTheme_) arrow = wl_cursor_theme_get_cursor(cursorTheme_, name);
    if (!arrow || arrow->image_count == 0 || !globals_.compositor) return;
    wl_cursor_image* image = arrow->images[0];
    if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(globals_.compositor);
    wl_surface_set_buffer_scale(cursorSurface_, scale);
    wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
    wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursorSurface_);
    wl_pointer_set_cursor(pointer, serial, cursorSurface_, int32_t(image->hotspot_x) / scale,
                          int32_t(image->hotspot_y) / scale);
  }

  static void onPopupConfigure(void* self, xdg_surface* xdgSurface, uint32_t serial) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    xdg_surface_ack_configure(xdgSurface, serial);
    if (!s->popup_ || s->popup_->xdgSurface != xdgSurface) return;
    s->popup_->configured = true;
    s->redrawPopup();
  }
  static constexpr xdg_surface_listener popupSurfaceListener = {onPopupConfigure};

  static void onPopupPlaced(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
  static void onPopupDone(void* self, xdg_popup*) {
    static_cast<WaylandLayerSurface*>(self)->dismissPopup();
  }
  static void onPopupRepositioned(void*, xdg_popup*, uint32_t) {}
  static constexpr xdg_popup_listener popupListener = {onPopupPlaced, onPopupDone,
                                                       onPopupRepositioned};

  // Told after the call returns: the host's answer may close the pop-up.
  void dismissPopup() {
    if (!popup_) return;
    auto dismissed = popup_->events.dismissed;
    closePopup();
    if (dismissed) dismissed();
  }

  // Every pointer of the client hears of all its surfaces: only this one's and its pop-up's
  // count.
  static void onPointerEnter(void* self, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->inside_ = surface == s->surface_;
    s->onPopup_ = s->popup_ && surface == s->popup_->surface;
    if (s->inside_ || s->onPopup_) s->showArrow(pointer, serial);
    s->x_ = wl_fixed_to_double(x), s->y_ = wl_fixed_to_double(y);
    if (s->onPopup_ && s->popup_->events.motion) s->popup_->events.motion(s->x_, s->y_);
  }
  static void onPointerLeave(void* self, wl_pointer*, uint32_t, wl_surface*) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->inside_ = false;
    if (s->onPopup_ && s->popup_ && s->popup_->events.motion) s->popup_->events.motion(-1, -1);
    s->onPopup_ = false;
  }
  static void onMotion(void* self, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->x_ = wl_fixed_to_double(x), s->y_ = wl_fixed_to_double(y);
    if (s->onPopup_ && s->popup_) {
      if (s->popup_->events.motion) s->popup_->events.motion(s->x_, s->y_);
    } else if (s->inside_ && s->events_.motion) {
      s->events_.motion(s->x_, s->y_);
    }
  }
  static void onButton(void* self, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                       uint32_t state) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (s->onPopup_ && s->popup_) {
      // A copy: the choice closes the pop-up, and its events with it.
      const auto release = s->popup_->events.release;
      if (!pressed && release) release(s->x_, s->y_);
      return;
    }
    if (!s->inside_) return;
    if (pressed) s->pressSerial_ = serial;
    if (button == BTN_RIGHT && pressed && s->events_.menu) s->events_.menu(s->x_, s->y_);
    if (button != BTN_LEFT) return;
    const auto& told = pressed ? s->events_.press : s->events_.release;
    if (told) told(s->x_, s->y_);
  }
  static void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
  static void onFrame(void*, wl_pointer*) {}
  static void onAxisSource(void*, wl_pointer*, uint32_t) {}
  static void onAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
  static void onAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
  static constexpr wl_pointer_listener pointerListener = {
      onPointerEnter, onPointerLeave, onMotion,   onButton,       onAxis,
      onFrame,        onAxisSource,   onAxisStop, onAxisDiscrete, nullptr};  // value120: v8

  // The keyboard matters only for Escape on an open pop-up (the grab gives it the focus).
  static void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
  static void onKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
  static void onKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
  static void onKey(void* self, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (key == KEY_ESC && state == WL_KEYBOARD_KEY_STATE_PRESSED) s->dismissPopup();
  }
  static void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
  static constexpr wl_keyboard_listener keyboardListener = {
      onKeymap, onKeyboardEnter, onKeyboardLeave, onKey, onModifiers, onRepeatInfo};

  template <typename... Values>
  void send(uint32_t opcode, Values... values) {
    if (layerSurface_)
      wl_proxy_marshal_flags(layerSurface_, opcode, nullptr, wl_proxy_get_version(layerSurface_), 0,
                             values...);
  }

  wl_display* display_;
  LayerSurfaceEvents events_;
  Globals globals_;
  wl_surface* surface_ = nullptr;
  wl_proxy* layerSurface_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  uint32_t scale120_ = 0;
  int32_t bufferScale_ = 1;
  std::map<uint32_t, std::unique_ptr<ShmBuffer>> buffers_;
  std::map<wl_buffer*, uint32_t> ids_;
  uint32_t lastBuffer_ = 0;
  wl_callback* frame_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  bool inside_ = false, onPopup_ = false;
  double x_ = 0, y_ = 0;
  uint32_t pressSerial_ = 0;
  std::unique_ptr<Popup> popup_;
  zwp_relative_pointer_v1* relativePointer_ = nullptr;
  wl_cursor_theme* cursorTheme_ = nullptr;
  int cursorScale_ = 0;
  wl_surface* cursorSurface_ = nullptr;
};

}  // namespace

LayerShellOffer layerShellOffer(wl_display* display) {
  Globals g;
  bindGlobals(display, g);
  LayerShellOffer offer;
  offer.layerShell = g.layerShell != nullptr;
  if (!g.outputs.empty()) offer.outputArea = widget::LayerShell::logicalArea(g.outputs[0]->facts);
  releaseGlobals(g);
  return offer;
}

std::unique_ptr<WaylandLayer> waylandLayerSurface(wl_display* display, LayerSurfaceEvents events) {
  return std::make_unique<WaylandLayerSurface>(display, std::move(events));
}

}  // namespace tidemark::cli
