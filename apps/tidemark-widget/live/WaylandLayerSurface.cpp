#include "apps/tidemark-widget/live/WaylandLayerSurface.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <map>

namespace tidemark::cli {

using widget::LayerShell::LayerSurfaceRequests;

namespace {

// The protocol's interfaces as wayland-scanner would write them from wlr-layer-shell-unstable-v1
// (version 4); get_popup's xdg_popup is left untyped, as the widget never asks for pop-ups.
extern const wl_interface layerSurfaceInterface;

const wl_interface* shellTypes[] = {&layerSurfaceInterface, &wl_surface_interface,
                                    &wl_output_interface, nullptr, nullptr};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message shellRequests[] = {
    {"get_layer_surface", "no?ous", shellTypes},
    {"destroy", "3", noTypes},
};
const wl_interface layerShellInterface = {"zwlr_layer_shell_v1", 4, 2, shellRequests, 0, nullptr};

const wl_message surfaceRequests[] = {
    {"set_size", "uu", noTypes},
    {"set_anchor", "u", noTypes},
    {"set_exclusive_zone", "i", noTypes},
    {"set_margin", "iiii", noTypes},
    {"set_keyboard_interactivity", "u", noTypes},
    {"get_popup", "o", noTypes},
    {"ack_configure", "u", noTypes},
    {"destroy", "", noTypes},
    {"set_layer", "2u", noTypes},
};
const wl_message surfaceEvents[] = {
    {"configure", "uuu", noTypes},
    {"closed", "", noTypes},
};
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9,
                                            surfaceRequests,         2, surfaceEvents};

enum SurfaceOpcode : uint32_t {
  setSizeOpcode = 0,
  setAnchorOpcode = 1,
  setExclusiveZoneOpcode = 2,
  setMarginOpcode = 3,
  setKeyboardInteractivityOpcode = 4,
  ackConfigureOpcode = 6,
};

// The globals the widget binds.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_proxy* layerShell = nullptr;
  bool hasLayerShell = false;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  uint32_t seatCapabilities = 0;
  std::map<wl_output*, int32_t> outputs;  // each output and its scale
};

void onOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t) {}
void onOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void onOutputDone(void*, wl_output*) {}
void onOutputScale(void* data, wl_output* output, int32_t scale) {
  static_cast<Globals*>(data)->outputs[output] = scale;
}
void onSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  static_cast<Globals*>(data)->seatCapabilities = capabilities;
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onSeatCapabilities, onSeatName};

const wl_output_listener outputListener = {onOutputGeometry, onOutputMode, onOutputDone,
                                           onOutputScale,    nullptr,      nullptr};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, layerShellInterface.name) == 0) {
    g->hasLayerShell = true;
    g->layerShell = static_cast<wl_proxy*>(
        wl_registry_bind(registry, name, &layerShellInterface, version < 4 ? version : 4));
  } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    g->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
    // Version 5 at most: the pointer's later events (value120, relative direction) go unasked.
    g->seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    wl_seat_add_listener(g->seat, &seatListener, g);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Version 2 for the scale event; name and description (version 4) are not needed.
    auto* output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
    g->outputs[output] = 1;
    wl_output_add_listener(output, &outputListener, g);
  }
}

void releaseGlobals(Globals& g) {
  for (auto& [output, scale] : g.outputs) wl_output_destroy(output);
  g.outputs.clear();
  if (g.seat) wl_seat_destroy(g.seat);
  if (g.shm) wl_shm_destroy(g.shm);
  if (g.layerShell) wl_proxy_destroy(g.layerShell);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  g = {};
}

void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

// Binds into `g`, which stays where it is: the outputs' listeners write into it. A second
// roundtrip brings the outputs' first scale events and the seat's capabilities.
void bindGlobals(wl_display* display, Globals& g) {
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  if (!g.outputs.empty() || g.seat) wl_display_roundtrip(display);
}

// A shared-memory buffer: the file the compositor maps, our mapping of it, the wl_buffer.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* pixels = MAP_FAILED;
  size_t length = 0;

  ~ShmBuffer() {
    // The compositor keeps its own mapping of a buffer it still reads.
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

class WaylandLayerSurface final : public LayerSurfaceRequests {
 public:
  WaylandLayerSurface(wl_display* display, LayerSurfaceEvents events)
      : display_(display), events_(std::move(events)) {
    bindGlobals(display, globals_);
    if (globals_.compositor) {
      surface_ = wl_compositor_create_surface(globals_.compositor);
      wl_surface_add_listener(surface_, &surfaceListener, this);
    }
    // A seat that gains a pointer later is not followed: the widget's pointer is there from the
    // session's start.
    if (globals_.seat && (globals_.seatCapabilities & WL_SEAT_CAPABILITY_POINTER)) {
      pointer_ = wl_seat_get_pointer(globals_.seat);
      wl_pointer_add_listener(pointer_, &pointerListener, this);
    }
  }
  ~WaylandLayerSurface() override {
    buffer_.reset();
    if (pointer_) wl_pointer_destroy(pointer_);
    if (layerSurface_) wl_proxy_destroy(layerSurface_);
    if (surface_) wl_surface_destroy(surface_);
    releaseGlobals(globals_);
    wl_display_flush(display_);
  }

  void getLayerSurface(uint32_t layer, const std::string& nameSpace) override {
    if (!globals_.layerShell || !surface_) return;
    layerSurface_ = wl_proxy_marshal_flags(globals_.layerShell, 0, &layerSurfaceInterface,
                                           wl_proxy_get_version(globals_.layerShell), 0, nullptr,
                                           surface_, nullptr, layer, nameSpace.c_str());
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
  }
  unsigned char* createBuffer(uint32_t width, uint32_t height, uint32_t stride) override {
    if (!globals_.shm) return nullptr;
    // The frame before is no longer drawn into: the compositor has what it committed.
    buffer_ = shmBuffer(globals_.shm, width, height, stride);
    return buffer_ ? static_cast<unsigned char*>(buffer_->pixels) : nullptr;
  }
  void attach() override {
    if (surface_ && buffer_) wl_surface_attach(surface_, buffer_->buffer, 0, 0);
  }
  void damageBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (!surface_) return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4)
      wl_surface_damage_buffer(surface_, x, y, width, height);
    else
      wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  }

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
    const auto it = s->globals_.outputs.find(output);
    if (it != s->globals_.outputs.end() && s->events_.scale) s->events_.scale(it->second);
  }
  static void onLeave(void*, wl_surface*, wl_output*) {}
  static constexpr wl_surface_listener surfaceListener = {onEnter, onLeave};

  // Every pointer of the client hears of all its surfaces: only this one's count.
  static void onPointerEnter(void* self, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x,
                             wl_fixed_t y) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->inside_ = surface == s->surface_;
    s->x_ = wl_fixed_to_double(x), s->y_ = wl_fixed_to_double(y);
  }
  static void onPointerLeave(void* self, wl_pointer*, uint32_t, wl_surface*) {
    static_cast<WaylandLayerSurface*>(self)->inside_ = false;
  }
  static void onMotion(void* self, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    s->x_ = wl_fixed_to_double(x), s->y_ = wl_fixed_to_double(y);
  }
  // A click is the first button let go over the surface.
  static void onButton(void* self, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                       uint32_t state) {
    auto* s = static_cast<WaylandLayerSurface*>(self);
    if (s->inside_ && button == BTN_LEFT && state == WL_POINTER_BUTTON_STATE_RELEASED &&
        s->events_.click)
      s->events_.click(s->x_, s->y_);
  }
  static void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
  static void onFrame(void*, wl_pointer*) {}
  static void onAxisSource(void*, wl_pointer*, uint32_t) {}
  static void onAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
  static void onAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
  static constexpr wl_pointer_listener pointerListener = {
      onPointerEnter, onPointerLeave, onMotion,   onButton,       onAxis,
      onFrame,        onAxisSource,   onAxisStop, onAxisDiscrete, nullptr};  // value120: v8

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
  std::unique_ptr<ShmBuffer> buffer_;
  wl_pointer* pointer_ = nullptr;
  bool inside_ = false;
  double x_ = 0, y_ = 0;
};

}  // namespace

bool offersLayerShell(wl_display* display) {
  Globals g;
  bindGlobals(display, g);
  const bool offered = g.hasLayerShell;
  releaseGlobals(g);
  return offered;
}

std::unique_ptr<LayerSurfaceRequests> waylandLayerSurface(wl_display* display,
                                                          LayerSurfaceEvents events) {
  return std::make_unique<WaylandLayerSurface>(display, std::move(events));
}

}  // namespace tidemark::cli
