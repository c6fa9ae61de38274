#include "apps/tidemark-widget/live/WaylandLayerSurface.hpp"

#include <wayland-client.h>

#include <cstring>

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
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9, surfaceRequests,
                                            2, surfaceEvents};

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
};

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
  }
}

void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

Globals bindGlobals(wl_display* display) {
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  return g;
}

class WaylandLayerSurface final : public LayerSurfaceRequests {
 public:
  explicit WaylandLayerSurface(wl_display* display) : globals_(bindGlobals(display)) {
    if (globals_.compositor) surface_ = wl_compositor_create_surface(globals_.compositor);
  }
  ~WaylandLayerSurface() override {
    if (layerSurface_) wl_proxy_destroy(layerSurface_);
    if (surface_) wl_surface_destroy(surface_);
    if (globals_.layerShell) wl_proxy_destroy(globals_.layerShell);
    if (globals_.compositor) wl_compositor_destroy(globals_.compositor);
  }

  void getLayerSurface(uint32_t layer, const std::string& nameSpace) override {
    if (!globals_.layerShell || !surface_) return;
    layerSurface_ = wl_proxy_marshal_flags(
        globals_.layerShell, 0, &layerSurfaceInterface, wl_proxy_get_version(globals_.layerShell),
        0, nullptr, surface_, nullptr, layer, nameSpace.c_str());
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
  }

 private:
  template <typename... Values>
  void send(uint32_t opcode, Values... values) {
    if (layerSurface_)
      wl_proxy_marshal_flags(layerSurface_, opcode, nullptr, wl_proxy_get_version(layerSurface_),
                             0, values...);
  }

  Globals globals_;
  wl_surface* surface_ = nullptr;
  wl_proxy* layerSurface_ = nullptr;
};

}  // namespace

bool offersLayerShell(wl_display* display) {
  Globals g = bindGlobals(display);
  if (g.layerShell) wl_proxy_destroy(g.layerShell);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  return g.hasLayerShell;
}

std::unique_ptr<LayerSurfaceRequests> waylandLayerSurface(wl_display* display) {
  return std::make_unique<WaylandLayerSurface>(display);
}

}  // namespace tidemark::cli
