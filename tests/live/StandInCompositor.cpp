#include "tests/live/StandInCompositor.hpp"

#include <wayland-server.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "apps/tidemark-widget/protocols/LayerShellProtocol.hpp"
#include "fractional-scale-v1-server.h"
#include "tests/support/ScopedVariable.hpp"
#include "viewporter-server.h"
#include "xdg-output-unstable-v1-server.h"
#include "xdg-shell-server.h"

namespace tidemark::testing {

using namespace std::chrono_literals;

namespace {

using wayland::layerShellInterface;
using wayland::layerSurfaceInterface;

constexpr uint32_t configureSerial = 11;

// One wl_surface's state: what is pending for its next commit and what it shows.
struct SurfaceState {
  wl_resource* pendingBuffer = nullptr;
  int32_t pendingScale = 1, viewportWidth = 0;
  std::vector<wl_resource*> frameCallbacks;
  wl_resource* shown = nullptr;  // the buffer held (read) until the next one
  std::vector<uint8_t> shownPixels;
  wl_listener shownGone{};  // the client may destroy it meanwhile
  bool configured = false;
  wl_resource* layerRole = nullptr;  // its zwlr_layer_surface_v1, if it is one
  bool framed = false;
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

}  // namespace

struct StandInCompositor::Server {
  Server(const std::filesystem::path& runtime, Offers offers) : offers_(offers) {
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
  ~Server() {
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
  void key(uint32_t key) {
    std::lock_guard lock(mutex_);
    if (!keyboard_) return;
    wl_keyboard_send_key(keyboard_, ++serial_, 0, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_keyboard_send_key(keyboard_, ++serial_, 0, key, WL_KEYBOARD_KEY_STATE_RELEASED);
  }

  static Server* of(wl_resource* r) { return static_cast<Server*>(wl_resource_get_user_data(r)); }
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
          Server* self = of(r);
          SurfaceState& s = self->state(r);
          s.pendingBuffer = buffer;
          if (s.layerRole) self->add("attach");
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
          if (of(r)->state(r).layerRole) of(r)->add("set_buffer_scale " + std::to_string(scale));
        },
        [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
          if (of(r)->state(r).layerRole)
            of(r)->add("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(w) + " " + std::to_string(h));
        },
        nullptr};
    wl_resource* r =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    // Forgotten when it goes, also with its client: a later surface may have its address.
    wl_resource_set_implementation(r, &calls, of(compositor), [](wl_resource* r) {
      Server* self = of(r);
      const auto it = self->surfaces_.find(r);
      if (it == self->surfaces_.end()) return;
      if (it->second.shown) wl_list_remove(&it->second.shownGone.link);
      if (self->layerSurface_ == r) self->layerSurface_ = nullptr;
      if (self->pointerOn_ == r) self->pointerOn_ = nullptr;
      self->surfaces_.erase(it);
    });
  }

  // The first commit of a surface with a role asks for its configure; a later one shows the
  // attached buffer, releasing the one shown before (a real compositor reads it until then).
  static void commit(wl_client*, wl_resource* surface) {
    Server* self = of(surface);
    SurfaceState& s = self->state(surface);
    const bool layer = s.layerRole != nullptr, popup = surface == self->popupSurface_;
    if (layer) self->add("commit");
    if (!layer && !popup) return;
    if (!s.configured) {
      s.configured = true;
      if (layer) {
        wl_resource_post_event(s.layerRole, 0, configureSerial, 0u, 0u);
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
    if (layer && !std::exchange(s.framed, true)) ++self->seen_.layersShown;
  }

  static void bindOutput(wl_client* client, void* self, uint32_t version, uint32_t id) {
    wl_resource* r = plain(client, &wl_output_interface, int(version), id, self);
    wl_output_send_geometry(r, 0, 0, 600, 340, 0, "Stand-in", "Output", 0);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 2560, 1440, 60000);
    wl_output_send_scale(r, 2);
    wl_output_send_done(r);
    static_cast<Server*>(self)->output_ = r;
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
                Server* self = of(surface);
                self->state(surface).viewportWidth = w;
                if (self->state(surface).layerRole)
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
          of(seat)->keyboard_ = k;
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
          Server* self = of(r);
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
          Server* self = of(r);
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
          Server* self = of(base);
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
    Server* self = of(shell);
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
    self->state(surface).layerRole = r;
    self->layerSurface_ = surface;
    self->add("get_layer_surface layer=" + std::to_string(layer) + " namespace=" + nameSpace +
              (output == self->output_ ? " on the output" : ""));
  }

  Offers offers_;
  wl_display* display_ = nullptr;
  const char* socket_ = nullptr;
  wl_resource* layerSurface_ = nullptr;  // the wl_surface of the last layer surface made
  wl_resource* popupSurface_ = nullptr;
  wl_resource* popupXdgSurface_ = nullptr;
  wl_resource* popup_ = nullptr;
  wl_resource* output_ = nullptr;
  wl_resource* pointer_ = nullptr;
  wl_resource* keyboard_ = nullptr;
  wl_resource* pointerOn_ = nullptr;
  wl_resource* fractionalScale_ = nullptr;
  uint32_t serial_ = 100;
  std::map<wl_resource*, SurfaceState> surfaces_;
  std::mutex mutex_;
  Seen seen_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

StandInCompositor::StandInCompositor(const std::filesystem::path& runtime, Offers offers)
    : server_(std::make_unique<Server>(runtime, offers)) {}
StandInCompositor::~StandInCompositor() = default;
const char* StandInCompositor::socket() const {
  return server_->socket();
}
Seen StandInCompositor::seen() {
  return server_->seen();
}
void StandInCompositor::enter(bool popup, double x, double y) {
  server_->enter(popup, x, y);
}
void StandInCompositor::motion(double x, double y) {
  server_->motion(x, y);
}
void StandInCompositor::button(uint32_t button, bool pressed) {
  server_->button(button, pressed);
}
void StandInCompositor::click(uint32_t button) {
  server_->button(button, true);
  server_->button(button, false);
}
void StandInCompositor::click(double x, double y) {
  server_->enter(false, x, y);
  click();
}
void StandInCompositor::key(uint32_t key) {
  server_->key(key);
}

}  // namespace tidemark::testing
