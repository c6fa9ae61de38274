// The layer-shell protocol (wlr-layer-shell-unstable-v1, version 4), whose XML Debian does not
// ship: its two interfaces as wayland-scanner would write them, for the widget's client side and
// the tests' stand-in compositor alike.
#pragma once

#include <wayland-util.h>

#include <cstdint>

namespace tidemark::wayland {

extern const wl_interface layerShellInterface;    // zwlr_layer_shell_v1
extern const wl_interface layerSurfaceInterface;  // zwlr_layer_surface_v1

// zwlr_layer_surface_v1's requests, by their opcodes.
enum LayerSurfaceRequest : uint32_t {
  setSizeOpcode = 0,
  setAnchorOpcode = 1,
  setExclusiveZoneOpcode = 2,
  setMarginOpcode = 3,
  setKeyboardInteractivityOpcode = 4,
  getPopupOpcode = 5,
  ackConfigureOpcode = 6,
};

}  // namespace tidemark::wayland
