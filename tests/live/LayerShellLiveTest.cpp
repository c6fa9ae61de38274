// The live widget on a Wayland compositor with the layer-shell protocol. No such compositor runs
// here, so a stand-in built on libwayland-server takes its place: it offers wl_compositor,
// wl_shm (libwayland-server's own), a seat with a pointer and a keyboard, an output of 2560 × 1440
// pixels at scale 2, zwlr_layer_shell_v1 and xdg_wm_base (for the menu's pop-up), and on demand
// xdg-output, fractional scale and the viewporter; it records what the widget asks for,
// configures each surface on its first commit and puts it on the output, answers frame
// callbacks, holds the buffer it shows until the next one comes (and checks that it is not drawn
// into meanwhile); the frames the widget attaches are read from their shared memory.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <simdjson.h>
#include <wayland-server.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "fractional-scale-v1-server.h"
#include "kit/store/SnapshotStore.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "viewporter-server.h"
#include "xdg-output-unstable-v1-server.h"
#include "xdg-shell-server.h"

namespace tidemark {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::ScopedVariable;
using testing::TempDir;

// wlr-layer-shell-unstable-v1's interfaces, as the compositor side reads them.
extern const wl_interface layerSurfaceInterface;
const wl_interface* shellTypes[] = {&layerSurfaceInterface, &wl_surface_interface,
                                    &wl_output_interface, nullptr, nullptr};
const wl_interface* popupTypes[] = {&xdg_popup_interface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message shellRequests[] = {{"get_layer_surface", "no?ous", shellTypes},
                                    {"destroy", "3", noTypes}};
const wl_interface layerShellInterface = {"zwlr_layer_shell_v1", 4, 2, shellRequests, 0, nullptr};
const wl_message surfaceRequests[] = {{"set_size", "uu", noTypes},
                                      {"set_anchor", "u", noTypes},
                                      {"set_exclusive_zone", "i", noTypes},
                                      {"set_margin", "iiii", noTypes},
                                      {"set_keyboard_interactivity", "u", noTypes},
                                      {"get_popup", "o", popupTypes},
                                      {"ack_configure", "u", noTypes},
                                      {"destroy", "", noTypes},
                                      {"set_layer", "2u", noTypes}};
const wl_message surfaceEvents[] = {{"configure", "uuu", noTypes}, {"closed", "", noTypes}};
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9,
                                            surfaceRequests,         2, surfaceEvents};

constexpr uint32_t configureSerial = 11;

// What the widget asked for and showed.
struct Seen {
  std::vector<std::string> requests;
  // The frames committed on the layer surface: buffer size, scale, the viewport's destination
  // (0 without one), and the alpha at the centre and at the corner; and on the menu's pop-up.
  struct Frame {
    int32_t width, height, scale, viewportWidth;
    uint8_t centreAlpha, cornerAlpha;
  };
  std::vector<Frame> frames, popupFrames;
  bool heldBufferChanged = false;
  bool popupOpen = false;

  bool asked(const std::string& request) const {
    return std::find(requests.begin(), requests.end(), request) != requests.end();
  }
};

// What the stand-in offers beyond the core.
struct Offers {
  bool xdgOutput = false;           // a logical size of 1920 × 1200 points
  uint32_t fractionalScale120 = 0;  // with the viewporter
};

// One wl_surface's state: what is pending for its next commit and what it shows.
struct SurfaceState {
  wl_resource* pendingBuffer = nullptr;
  int32_t pendingScale = 1, viewportWidth = 0;
  std::vector<wl_resource*> frameCallbacks;
  wl_resource* shown = nullptr;  // the buffer held (read) until the next one
  std::vector<uint8_t> shownPixels;
  wl_listener shownGone{};  // the client may destroy it meanwhile
  bool configured = false;
};

std::vector<uint8_t> pixelsOf(wl_resource* buffer) {
  wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
  if (!shm) return {};
  wl_shm_buffer_begin_access(shm);
  const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
  std::vector<uint8_t> pixels(
      data, data + size_t(wl_shm_buffer_get_stride(shm)) * size_t(wl_shm_buffer_get_height(shm)));
  wl_shm_buffer_end_access(shm);
  return pixels;
}

class StandInCompositor {
 public:
  explicit StandInCompositor(const std::filesystem::path& runtime, Offers offers = {})
      : offers_(offers) {
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.c_str());
    display_ = wl_display_create();
    socket_ = wl_display_add_socket_auto(display_);
    wl_display_init_shm(display_);
    wl_global_create(display_, &wl_compositor_interface, 4, this, &bindCompositor);
    wl_global_create(display_, &wl_output_interface, 2, this, &bindOutput);
    wl_global_create(display_, &layerShellInterface, 4, this, &bindShell);
    wl_global_create(display_, &wl_seat_interface, 5, this, &bindSeat);
    wl_global_create(display_, &xdg_wm_base_interface, 1, this, &bindWmBase);
    if (offers_.xdgOutput)
      wl_global_create(display_, &zxdg_output_manager_v1_interface, 3, this, &bindOutputManager);
    if (offers_.fractionalScale120) {
      wl_global_create(display_, &wp_viewporter_interface, 1, this, &bindViewporter);
      wl_global_create(display_, &wp_fractional_scale_manager_v1_interface, 1, this,
                       &bindFractional);
    }
    thread_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(display_);
      while (!stop_) {
        {
          std::lock_guard lock(mutex_);
          wl_event_loop_dispatch(loop, 0);
          wl_display_flush_clients(display_);
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~StandInCompositor() {
    stop_ = true;
    thread_.join();
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }

  const char* socket() const { return socket_; }

  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The pointer enters the widget's surface (or its pop-up) at x, y (in its points).
  void enter(bool popup, double x, double y) {
    std::lock_guard lock(mutex_);
    wl_resource* surface = popup ? popupSurface_ : layerSurface_;
    if (!pointer_ || !surface) return;
    if (pointerOn_) wl_pointer_send_leave(pointer_, ++serial_, pointerOn_);
    pointerOn_ = surface;
    wl_pointer_send_enter(pointer_, ++serial_, surface, wl_fixed_from_double(x),
                          wl_fixed_from_double(y));
    wl_pointer_send_frame(pointer_);
  }
  void motion(double x, double y) {
    std::lock_guard lock(mutex_);
    if (!pointer_) return;
    wl_pointer_send_motion(pointer_, 0, wl_fixed_from_double(x), wl_fixed_from_double(y));
    wl_pointer_send_frame(pointer_);
  }
  void button(uint32_t button, bool pressed) {
    std::lock_guard lock(mutex_);
    if (!pointer_) return;
    wl_pointer_send_button(
        pointer_, ++serial_, 0, button,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    wl_pointer_send_frame(pointer_);
  }
  void click(uint32_t which = BTN_LEFT) {
    button(which, true);
    button(which, false);
  }
  // The pointer enters the widget's surface at x, y and clicks the first button.
  void click(double x, double y) {
    enter(false, x, y);
    click();
  }

 private:
  static StandInCompositor* of(wl_resource* r) {
    return static_cast<StandInCompositor*>(wl_resource_get_user_data(r));
  }
  void add(const std::string& line) { seen_.requests.push_back(line); }
  SurfaceState& state(wl_resource* surface) { return surfaces_[surface]; }

  // A resource whose requests are all ignored but destroy (the first request of those used here).
  static wl_resource* plain(wl_client* client, const wl_interface* interface, int version,
                            uint32_t id, void* self) {
    static void (*const destroyOnly[8])(
        wl_client*, wl_resource*) = {[](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
    wl_resource* r = wl_resource_create(client, interface, version, id);
    wl_resource_set_implementation(r, destroyOnly, self, nullptr);
    return r;
  }

  static void bindCompositor(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct wl_compositor_interface calls = {&createSurface, &createRegion};
    wl_resource* r = wl_resource_create(client, &wl_compositor_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }
  static void createRegion(wl_client*, wl_resource*, uint32_t) {}
  static void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    static const struct wl_surface_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
          StandInCompositor* self = of(r);
          SurfaceState& s = self->state(r);
          s.pendingBuffer = buffer;
          if (r == self->layerSurface_) self->add("attach");
        },
        [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        [](wl_client* client, wl_resource* r, uint32_t id) {
          wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
          wl_resource_set_implementation(callback, nullptr, nullptr, nullptr);
          of(r)->state(r).frameCallbacks.push_back(callback);
        },
        [](wl_client*, wl_resource*, wl_resource*) {},
        [](wl_client*, wl_resource*, wl_resource*) {},
        &commit,
        [](wl_client*, wl_resource*, int32_t) {},
        [](wl_client*, wl_resource* r, int32_t scale) {
          of(r)->state(r).pendingScale = scale;
          if (r == of(r)->layerSurface_) of(r)->add("set_buffer_scale " + std::to_string(scale));
        },
        [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
          if (r == of(r)->layerSurface_)
            of(r)->add("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(w) + " " + std::to_string(h));
        },
        nullptr};
    wl_resource* r =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    // Forgotten when it goes, also with its client: a later surface may have its address.
    wl_resource_set_implementation(r, &calls, of(compositor), [](wl_resource* r) {
      StandInCompositor* self = of(r);
      const auto it = self->surfaces_.find(r);
      if (it == self->surfaces_.end()) return;
      if (it->second.shown) wl_list_remove(&it->second.shownGone.link);
      self->surfaces_.erase(it);
    });
  }

  // The first commit of a surface with a role asks for its configure; a later one shows the
  // attached buffer, releasing the one shown before (a real compositor reads it until then).
  static void commit(wl_client*, wl_resource* surface) {
    StandInCompositor* self = of(surface);
    SurfaceState& s = self->state(surface);
    const bool layer = surface == self->layerSurface_, popup = surface == self->popupSurface_;
    if (layer) self->add("commit");
    if (!layer && !popup) return;
    if (!s.configured) {
      s.configured = true;
      if (layer) {
        wl_resource_post_event(self->layerResource_, 0, configureSerial, 0u, 0u);
        // On the output of scale 2 from now on.
        if (self->output_) wl_surface_send_enter(surface, self->output_);
        if (self->fractionalScale_)
          wp_fractional_scale_v1_send_preferred_scale(self->fractionalScale_,
                                                      self->offers_.fractionalScale120);
      } else {
        xdg_popup_send_configure(self->popup_, 0, 0, 250, 200);
        xdg_surface_send_configure(self->popupXdgSurface_, 21);
      }
    }
    for (wl_resource* callback : std::exchange(s.frameCallbacks, {})) {
      wl_callback_send_done(callback, 0);
      wl_resource_destroy(callback);
    }
    wl_resource* buffer = std::exchange(s.pendingBuffer, nullptr);
    if (!buffer || !wl_shm_buffer_get(buffer)) return;
    if (s.shown && s.shown != buffer) {
      if (pixelsOf(s.shown) != s.shownPixels) self->seen_.heldBufferChanged = true;
      wl_list_remove(&s.shownGone.link);
      wl_buffer_send_release(s.shown);
    } else if (s.shown == buffer) {
      wl_list_remove(&s.shownGone.link);
    }
    s.shown = buffer;
    s.shownPixels = pixelsOf(buffer);
    s.shownGone.notify = [](wl_listener* l, void*) {
      SurfaceState* gone = wl_container_of(l, gone, shownGone);
      gone->shown = nullptr;
      wl_list_remove(&l->link);
    };
    wl_resource_add_destroy_listener(buffer, &s.shownGone);
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    const int32_t w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
    const int32_t stride = wl_shm_buffer_get_stride(shm);
    // ARGB8888 little-endian: alpha is the fourth byte.
    const Seen::Frame frame{w,
                            h,
                            s.pendingScale,
                            s.viewportWidth,
                            s.shownPixels[size_t((h / 2) * stride + (w / 2) * 4 + 3)],
                            s.shownPixels[3]};
    (layer ? self->seen_.frames : self->seen_.popupFrames).push_back(frame);
  }

  static void bindOutput(wl_client* client, void* self, uint32_t version, uint32_t id) {
    wl_resource* r = plain(client, &wl_output_interface, int(version), id, self);
    wl_output_send_geometry(r, 0, 0, 600, 340, 0, "Stand-in", "Output", 0);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 2560, 1440, 60000);
    wl_output_send_scale(r, 2);
    wl_output_send_done(r);
    static_cast<StandInCompositor*>(self)->output_ = r;
  }

  static void bindOutputManager(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct zxdg_output_manager_v1_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
          wl_resource* r = plain(client, &zxdg_output_v1_interface,
                                 wl_resource_get_version(manager), id, nullptr);
          zxdg_output_v1_send_logical_position(r, 0, 0);
          zxdg_output_v1_send_logical_size(r, 1920, 1200);
        }};
    wl_resource* r =
        wl_resource_create(client, &zxdg_output_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }

  static void bindViewporter(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct wp_viewporter_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client* client, wl_resource* viewporter, uint32_t id, wl_resource* surface) {
          static const struct wp_viewport_interface viewport = {
              [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
              [](wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {},
              [](wl_client*, wl_resource* r, int32_t w, int32_t h) {
                auto* surface = static_cast<wl_resource*>(wl_resource_get_user_data(r));
                StandInCompositor* self = of(surface);
                self->state(surface).viewportWidth = w;
                if (surface == self->layerSurface_)
                  self->add("viewport " + std::to_string(w) + " " + std::to_string(h));
              }};
          wl_resource* r = wl_resource_create(client, &wp_viewport_interface,
                                              wl_resource_get_version(viewporter), id);
          wl_resource_set_implementation(r, &viewport, surface, nullptr);
        }};
    wl_resource* r = wl_resource_create(client, &wp_viewporter_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }

  static void bindFractional(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct wp_fractional_scale_manager_v1_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
          of(manager)->fractionalScale_ = plain(client, &wp_fractional_scale_v1_interface,
                                                wl_resource_get_version(manager), id, nullptr);
        }};
    wl_resource* r =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }

  static void bindSeat(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct wl_seat_interface calls = {
        [](wl_client* client, wl_resource* seat, uint32_t id) {
          wl_resource* p =
              wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
          static const struct wl_pointer_interface none = {
              [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
              [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
          wl_resource_set_implementation(p, &none, nullptr, nullptr);
          of(seat)->pointer_ = p;
        },
        [](wl_client* client, wl_resource* seat, uint32_t id) {
          wl_resource* k =
              wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
          static const struct wl_keyboard_interface none = {
              [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
          wl_resource_set_implementation(k, &none, nullptr, nullptr);
        },
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
  }

  // xdg_wm_base for the menu's pop-up: a positioner, an xdg_surface and its xdg_popup.
  static void bindWmBase(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct xdg_positioner_interface positioner = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource* r, int32_t w, int32_t h) {
          of(r)->add("positioner set_size " + std::to_string(w) + " " + std::to_string(h));
        },
        [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
          of(r)->add("positioner set_anchor_rect " + std::to_string(x) + " " + std::to_string(y) +
                     " " + std::to_string(w) + " " + std::to_string(h));
        },
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, int32_t, int32_t) {},
        [](wl_client*, wl_resource*) {},
        [](wl_client*, wl_resource*, int32_t, int32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {}};
    static const struct xdg_popup_interface popup = {
        [](wl_client*, wl_resource* r) {
          StandInCompositor* self = of(r);
          self->add("xdg_popup.destroy");
          self->seen_.popupOpen = false;
          self->popup_ = nullptr;
          self->popupSurface_ = nullptr;
          wl_resource_destroy(r);
        },
        [](wl_client*, wl_resource* r, wl_resource*, uint32_t) { of(r)->add("xdg_popup.grab"); },
        [](wl_client*, wl_resource*, wl_resource*, uint32_t) {}};
    static const struct xdg_surface_interface surface = {
        [](wl_client*, wl_resource* r) {
          if (of(r)->popupXdgSurface_ == r) of(r)->popupXdgSurface_ = nullptr;
          wl_resource_destroy(r);
        },
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client* client, wl_resource* r, uint32_t id, wl_resource*, wl_resource*) {
          StandInCompositor* self = of(r);
          self->popup_ =
              wl_resource_create(client, &xdg_popup_interface, wl_resource_get_version(r), id);
          wl_resource_set_implementation(self->popup_, &popup, self, nullptr);
          self->add("xdg_surface.get_popup");
        },
        [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        [](wl_client*, wl_resource* r, uint32_t serial) {
          of(r)->add("xdg_surface.ack_configure " + std::to_string(serial));
        }};
    static const struct xdg_wm_base_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client* client, wl_resource* base, uint32_t id) {
          wl_resource* r = wl_resource_create(client, &xdg_positioner_interface,
                                              wl_resource_get_version(base), id);
          wl_resource_set_implementation(r, &positioner, of(base), nullptr);
        },
        [](wl_client* client, wl_resource* base, uint32_t id, wl_resource* onSurface) {
          StandInCompositor* self = of(base);
          self->popupXdgSurface_ =
              wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(base), id);
          wl_resource_set_implementation(self->popupXdgSurface_, &surface, self, nullptr);
          self->popupSurface_ = onSurface;
        },
        [](wl_client*, wl_resource*, uint32_t) {}};
    wl_resource* r = wl_resource_create(client, &xdg_wm_base_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }

  static void bindShell(wl_client* client, void* self, uint32_t version, uint32_t id) {
    struct Calls {
      void (*getLayerSurface)(wl_client*, wl_resource*, uint32_t, wl_resource*, wl_resource*,
                              uint32_t, const char*);
      void (*destroy)(wl_client*, wl_resource*);
    };
    static const Calls calls = {&getLayerSurface,
                                [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
    wl_resource* r = wl_resource_create(client, &layerShellInterface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
  }

  static void getLayerSurface(wl_client* client, wl_resource* shell, uint32_t id,
                              wl_resource* surface, wl_resource* output, uint32_t layer,
                              const char* nameSpace) {
    StandInCompositor* self = of(shell);
    struct Calls {
      void (*setSize)(wl_client*, wl_resource*, uint32_t, uint32_t);
      void (*setAnchor)(wl_client*, wl_resource*, uint32_t);
      void (*setExclusiveZone)(wl_client*, wl_resource*, int32_t);
      void (*setMargin)(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t);
      void (*setKeyboardInteractivity)(wl_client*, wl_resource*, uint32_t);
      void (*getPopup)(wl_client*, wl_resource*, wl_resource*);
      void (*ackConfigure)(wl_client*, wl_resource*, uint32_t);
      void (*destroy)(wl_client*, wl_resource*);
      void (*setLayer)(wl_client*, wl_resource*, uint32_t);
    };
    static const Calls calls = {
        [](wl_client*, wl_resource* r, uint32_t w, uint32_t h) {
          of(r)->add("set_size " + std::to_string(w) + " " + std::to_string(h));
        },
        [](wl_client*, wl_resource* r, uint32_t a) {
          of(r)->add("set_anchor " + std::to_string(a));
        },
        [](wl_client*, wl_resource* r, int32_t z) {
          of(r)->add("set_exclusive_zone " + std::to_string(z));
        },
        [](wl_client*, wl_resource* r, int32_t t, int32_t rt, int32_t b, int32_t l) {
          of(r)->add("set_margin " + std::to_string(t) + " " + std::to_string(rt) + " " +
                     std::to_string(b) + " " + std::to_string(l));
        },
        [](wl_client*, wl_resource* r, uint32_t k) {
          of(r)->add("set_keyboard_interactivity " + std::to_string(k));
        },
        [](wl_client*, wl_resource* r, wl_resource* popup) {
          of(r)->add(std::string("get_popup") + (popup == of(r)->popup_ ? "" : " (another)"));
          of(r)->seen_.popupOpen = true;
        },
        [](wl_client*, wl_resource* r, uint32_t serial) {
          of(r)->add("ack_configure " + std::to_string(serial));
        },
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource*, uint32_t) {}};
    wl_resource* r =
        wl_resource_create(client, &layerSurfaceInterface, wl_resource_get_version(shell), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
    self->layerResource_ = r;
    self->layerSurface_ = surface;
    self->add("get_layer_surface layer=" + std::to_string(layer) + " namespace=" + nameSpace +
              (output == self->output_ ? " on the output" : ""));
  }

  Offers offers_;
  wl_display* display_ = nullptr;
  const char* socket_ = nullptr;
  wl_resource* layerSurface_ = nullptr;  // the wl_surface of the layer surface
  wl_resource* layerResource_ = nullptr;
  wl_resource* popupSurface_ = nullptr;
  wl_resource* popupXdgSurface_ = nullptr;
  wl_resource* popup_ = nullptr;
  wl_resource* output_ = nullptr;
  wl_resource* pointer_ = nullptr;
  wl_resource* pointerOn_ = nullptr;
  wl_resource* fractionalScale_ = nullptr;
  uint32_t serial_ = 100;
  std::map<wl_resource*, SurfaceState> surfaces_;
  std::mutex mutex_;
  Seen seen_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The widget's host on the stand-in compositor alone (no X display, no session bus), with
// private folders and a tidemark:// handler that writes each link it is given to a file.
class LayerShellHost {
 public:
  explicit LayerShellHost(Offers offers = {}) : compositor_(runtime(), offers) {
    testing::writeFile(tmp / "handler.sh",
                       "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
    std::filesystem::permissions(tmp / "handler.sh", std::filesystem::perms::owner_all);
    testing::writeFile(tmp / "data/applications/tidemark-test-handler.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tidemark test handler\n"
                       "NoDisplay=true\nExec=" +
                           (tmp / "handler.sh").string() +
                           " %u\nMimeType=x-scheme-handler/tidemark;\n");
    testing::writeFile(
        tmp / "config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/tidemark=tidemark-test-handler.desktop\n");
  }
  ~LayerShellHost() { stop(); }

  std::filesystem::path container() const { return tmp / "group"; }
  std::filesystem::path opened() const { return tmp / "opened"; }
  StandInCompositor& compositor() { return compositor_; }

  std::vector<std::unique_ptr<ScopedVariable>> environment() {
    std::vector<std::unique_ptr<ScopedVariable>> e;
    const std::pair<const char*, std::string> values[] = {
        {"XDG_RUNTIME_DIR", runtime().string()},
        {"WAYLAND_DISPLAY", compositor_.socket()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"XDG_CONFIG_HOME", (tmp / "config").string()},
        {"XDG_DATA_HOME", (tmp / "data").string()},
        {"TIDEMARK_INTERFACE_STYLE", "Dark"}};
    for (const auto& [name, value] : values)
      e.push_back(std::make_unique<ScopedVariable>(name, value.c_str()));
    e.push_back(std::make_unique<ScopedVariable>("DISPLAY", nullptr));
    return e;
  }

  // Starts `run --family family` (every size for "") and waits for a frame at the output's
  // scale: the widget draws once configured and shown an entry.
  void start(const std::string& family) {
    const auto keep = environment();
    std::vector<std::string> words = {testing::builtProgram("apps/tidemark-widget/tidemark-widget"),
                                      "run", "--dir", container().string()};
    if (!family.empty()) words.insert(words.end(), {"--family", family});
    const size_t before = compositor_.seen().frames.size();
    widget_ = std::make_unique<Child>(words);
    ASSERT_TRUE(eventually([&] {
      const Seen s = compositor_.seen();
      return s.frames.size() > before &&
             (s.frames.back().scale == 2 || s.frames.back().viewportWidth > 0);
    }));
  }

  // Ends the host as a desktop session does; its exit status.
  int stop() {
    if (!widget_) return -1;
    kill(widget_->pid(), SIGTERM);
    const int status = widget_->wait();
    widget_.reset();
    return status;
  }

  template <typename F>
  static bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return done();
  }

  TempDir tmp;

 private:
  std::filesystem::path runtime() {
    std::filesystem::create_directories(tmp / "runtime");
    std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
    return tmp / "runtime";
  }

  StandInCompositor compositor_;
  std::unique_ptr<Child> widget_;
};

TEST(LayerShellWidget, SitsOnTheBackgroundLayerAndDrawsAtTheOutputsScaleAfterTheConfigure) {
  LayerShellHost host;
  ASSERT_TRUE(host.compositor().socket());
  host.start("small");
  EXPECT_EQ(host.stop(), 0);

  const Seen s = host.compositor().seen();
  const std::vector<std::string> placed(
      s.requests.begin(), s.requests.begin() + std::min<size_t>(8, s.requests.size()));
  EXPECT_EQ(placed, (std::vector<std::string>{
                        "get_layer_surface layer=0 namespace=tidemark-widget on the output",
                        "set_size 170 170",
                        "set_anchor 9",
                        "set_exclusive_zone 0",
                        "set_margin 24 24 0 0",
                        "set_keyboard_interactivity 0",
                        "commit",
                        "ack_configure 11",
                    }));
  ASSERT_FALSE(s.frames.empty());
  const Seen::Frame& last = s.frames.back();
  EXPECT_EQ(last.width, 340);
  EXPECT_EQ(last.height, 340);
  EXPECT_EQ(last.scale, 2);
  // The rounded container fills the middle; the corner outside it stays see-through.
  EXPECT_EQ(last.centreAlpha, 255);
  EXPECT_EQ(last.cornerAlpha, 0);
  EXPECT_FALSE(s.heldBufferChanged);
}

// The margins each layer surface was placed with, in order.
std::vector<std::string> placements(const Seen& s) {
  std::vector<std::string> margins;
  for (size_t i = 0; i + 4 < s.requests.size(); ++i)
    if (s.requests[i].starts_with("get_layer_surface")) margins.push_back(s.requests[i + 4]);
  return margins;
}

TEST(LayerShellWidget, TheStackIsLaidOutOnTheOutputsSizeInPoints) {
  // 2560 × 1440 pixels at scale 2 is 1280 × 720 points: the large size starts a second column.
  // With xdg-output's 1920 × 1200 points (a fractional 1.33) it goes below the two others.
  const struct {
    Offers offers;
    std::string large;
  } cases[] = {{{}, "set_margin 24 412 0 0"}, {{true, 0}, "set_margin 412 24 0 0"}};
  for (const auto& c : cases) {
    LayerShellHost host(c.offers);
    host.start("");
    EXPECT_TRUE(host.eventually([&] { return placements(host.compositor().seen()).size() == 3; }));
    host.stop();
    EXPECT_EQ(placements(host.compositor().seen()),
              (std::vector<std::string>{"set_margin 24 24 0 0", "set_margin 218 24 0 0", c.large}));
  }
}

TEST(LayerShellWidget, AFractionalScaleIsDrawnAtItsCeilingAndShownThroughTheViewport) {
  LayerShellHost host({true, 180});
  host.start("small");
  host.stop();
  const Seen s = host.compositor().seen();
  ASSERT_FALSE(s.frames.empty());
  const Seen::Frame& last = s.frames.back();
  EXPECT_EQ(last.width, 340);
  EXPECT_EQ(last.height, 340);
  EXPECT_EQ(last.scale, 1);
  EXPECT_EQ(last.viewportWidth, 170);
  EXPECT_TRUE(s.asked("viewport 170 170"));
  EXPECT_FALSE(s.heldBufferChanged);
}

TEST(LayerShellWidget, ADragMovesTheMarginsAndTheWidgetIsWhereItWasLeftAfterARestart) {
  LayerShellHost host;
  host.start("small");
  // Pressed at 100, 100 and moved 40 points left and down: 40 more from the top and the right.
  host.compositor().enter(false, 100, 100);
  host.compositor().button(BTN_LEFT, true);
  host.compositor().motion(60, 140);
  host.compositor().button(BTN_LEFT, false);
  EXPECT_TRUE(
      host.eventually([&] { return host.compositor().seen().asked("set_margin 64 64 0 0"); }));
  EXPECT_TRUE(host.eventually(
      [&] { return std::filesystem::exists(host.container() / "widget-positions.conf"); }));
  host.stop();
  // Its top-left corner on the 1280-point-wide output.
  const std::string kept = testing::readFile(host.container() / "widget-positions.conf");
  EXPECT_NE(kept.find("x=1046"), std::string::npos) << kept;
  EXPECT_NE(kept.find("y=64"), std::string::npos) << kept;

  host.start("small");
  host.stop();
  EXPECT_EQ(placements(host.compositor().seen()).back(), "set_margin 64 64 0 0");

  // Left on an output wider than this one: back in the default stack.
  testing::writeFile(host.container() / "widget-positions.conf", "[small]\nx=3000\ny=64\n");
  host.start("small");
  host.stop();
  EXPECT_EQ(placements(host.compositor().seen()).back(), "set_margin 24 24 0 0");
}

TEST(LayerShellWidget, ARightClickOpensTheMenuAsAPopupAndAChosenItemActs) {
  LayerShellHost host;
  host.start("small");
  host.compositor().enter(false, 50, 60);
  host.compositor().click(BTN_RIGHT);
  ASSERT_TRUE(host.eventually([&] { return !host.compositor().seen().popupFrames.empty(); }));
  const Seen opened = host.compositor().seen();
  for (const char* request :
       {"positioner set_size 250 205", "positioner set_anchor_rect 50 60 1 1",
        "xdg_surface.get_popup", "get_popup", "xdg_popup.grab", "xdg_surface.ack_configure 21"})
    EXPECT_TRUE(opened.asked(request)) << request;
  // Drawn at the output's scale, opaque.
  EXPECT_EQ(opened.popupFrames.back().width, 500);
  EXPECT_EQ(opened.popupFrames.back().centreAlpha, 255);

  // "Theme: Dark", the fourth item (below Refresh now, a divider, System and Light).
  host.compositor().enter(true, 100, 98);
  host.compositor().click();
  const auto settings = host.tmp / "config/tidemark/widget.conf";
  EXPECT_TRUE(host.eventually([&] {
    return std::filesystem::exists(settings) &&
           testing::readFile(settings).find("theme=dark") != std::string::npos;
  }));
  EXPECT_TRUE(host.eventually([&] { return host.compositor().seen().asked("xdg_popup.destroy"); }));
  EXPECT_EQ(host.stop(), 0);
}

// The frame of the first box that links to `url` in the host's dump.
std::optional<std::array<double, 4>> linkFrame(simdjson::dom::element node, std::string_view url) {
  std::string_view link;
  if (node["url"].get(link) == simdjson::SUCCESS && link == url) {
    std::array<double, 4> frame{};
    size_t i = 0;
    for (auto v : node["frame"].get_array()) frame[i++] = v.get_double();
    return frame;
  }
  simdjson::dom::array children;
  if (node["children"].get(children) == simdjson::SUCCESS)
    for (auto child : children)
      if (auto found = linkFrame(child, url)) return found;
  return std::nullopt;
}

TEST(LayerShellWidget, AClickedConversationReachesTheTidemarkHandler) {
  LayerShellHost host;
  ASSERT_FALSE(SnapshotStore(host.container()).write(Snapshot::sample(currentDate())));
  testing::RunResult dump;
  {
    const auto keep = host.environment();
    dump = testing::run({testing::builtProgram("apps/tidemark-widget/tidemark-widget"), "dump",
                         "--family", "large", "--dir", host.container().string()});
  }
  ASSERT_EQ(dump.status, 0) << dump.err;
  simdjson::dom::parser parser;
  const auto frame = linkFrame(parser.parse(dump.out), "tidemark://focus?pid=1");
  ASSERT_TRUE(frame) << dump.out;

  host.start("large");
  // Pointer positions are in the surface's points, as the dump's frames.
  host.compositor().click((*frame)[0] + (*frame)[2] / 2, (*frame)[1] + (*frame)[3] / 2);
  EXPECT_TRUE(host.eventually([&] { return std::filesystem::exists(host.opened()); }));
  host.stop();
  EXPECT_EQ(testing::readFile(host.opened()), "tidemark://focus?pid=1\n");
}

}  // namespace
}  // namespace tidemark
