#include "apps/tidemark-widget/protocols/LayerShellProtocol.hpp"

#include <wayland-client-protocol.h>

#include "xdg-shell-client.h"

namespace tidemark::wayland {

namespace {

const wl_interface* shellTypes[] = {&layerSurfaceInterface, &wl_surface_interface,
                                    &wl_output_interface, nullptr, nullptr};
const wl_interface* popupTypes[] = {&xdg_popup_interface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message shellRequests[] = {
    {"get_layer_surface", "no?ous", shellTypes},
    {"destroy", "3", noTypes},
};

const wl_message surfaceRequests[] = {
    {"set_size", "uu", noTypes},
    {"set_anchor", "u", noTypes},
    {"set_exclusive_zone", "i", noTypes},
    {"set_margin", "iiii", noTypes},
    {"set_keyboard_interactivity", "u", noTypes},
    {"get_popup", "o", popupTypes},
    {"ack_configure", "u", noTypes},
    {"destroy", "", noTypes},
    {"set_layer", "2u", noTypes},
};
const wl_message surfaceEvents[] = {
    {"configure", "uuu", noTypes},
    {"closed", "", noTypes},
};

}  // namespace

const wl_interface layerShellInterface = {"zwlr_layer_shell_v1", 4, 2, shellRequests, 0, nullptr};
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9,
                                            surfaceRequests,         2, surfaceEvents};

}  // namespace tidemark::wayland
