// The live widget on a Wayland compositor with the layer-shell protocol. No such compositor runs
// here, so a stand-in built on libwayland-server takes its place: it offers wl_compositor,
// wl_shm (libwayland-server's own), an output of scale 2 and zwlr_layer_shell_v1, records what
// the widget asks for, configures each layer surface on its first commit and puts it on the
// output; the frames the widget attaches are read from their shared memory.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <simdjson.h>
#include <wayland-server.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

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
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message shellRequests[] = {{"get_layer_surface", "no?ous", shellTypes},
                                    {"destroy", "3", noTypes}};
const wl_interface layerShellInterface = {"zwlr_layer_shell_v1", 4, 2, shellRequests, 0, nullptr};
const wl_message surfaceRequests[] = {{"set_size", "uu", noTypes},
                                      {"set_anchor", "u", noTypes},
                                      {"set_exclusive_zone", "i", noTypes},
                                      {"set_margin", "iiii", noTypes},
                                      {"set_keyboard_interactivity", "u", noTypes},
                                      {"get_popup", "o", noTypes},
                                      {"ack_configure", "u", noTypes},
                                      {"destroy", "", noTypes},
                                      {"set_layer", "2u", noTypes}};
const wl_message surfaceEvents[] = {{"configure", "uuu", noTypes}, {"closed", "", noTypes}};
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9,
                                            surfaceRequests,         2, surfaceEvents};

constexpr uint32_t configureSerial = 11;

// What one layer surface was asked and shown.
struct Seen {
  std::vector<std::string> requests;
  wl_resource* layerSurface = nullptr;
  wl_resource* buffer = nullptr;  // attached, not yet committed
  int32_t pendingScale = 1;
  bool configured = false;
  // The frames committed: size, scale, and the alpha at the centre and at the corner.
  struct Frame {
    int32_t width, height, scale;
    uint8_t centreAlpha, cornerAlpha;
  };
  std::vector<Frame> frames;
};

class StandInCompositor {
 public:
  explicit StandInCompositor(const std::filesystem::path& runtime) {
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.c_str());
    display_ = wl_display_create();
    socket_ = wl_display_add_socket_auto(display_);
    wl_display_init_shm(display_);
    wl_global_create(display_, &wl_compositor_interface, 4, this, &bindCompositor);
    wl_global_create(display_, &wl_output_interface, 2, this, &bindOutput);
    wl_global_create(display_, &layerShellInterface, 4, this, &bindShell);
    wl_global_create(display_, &wl_seat_interface, 5, this, &bindSeat);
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

  // The pointer enters the widget's surface at x, y (in its points) and clicks the first button.
  void click(double x, double y) {
    std::lock_guard lock(mutex_);
    if (!pointer_ || !surface_) return;
    const wl_fixed_t fx = wl_fixed_from_double(x), fy = wl_fixed_from_double(y);
    wl_pointer_send_enter(pointer_, 1, surface_, fx, fy);
    wl_pointer_send_frame(pointer_);
    wl_pointer_send_button(pointer_, 2, 0, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    wl_pointer_send_frame(pointer_);
    wl_pointer_send_button(pointer_, 3, 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    wl_pointer_send_frame(pointer_);
  }

 private:
  static StandInCompositor* of(wl_resource* r) {
    return static_cast<StandInCompositor*>(wl_resource_get_user_data(r));
  }
  void add(const std::string& line) { seen_.requests.push_back(line); }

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
          of(r)->seen_.buffer = buffer;
          of(r)->add("attach");
        },
        [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, wl_resource*) {},
        [](wl_client*, wl_resource*, wl_resource*) {},
        &commit,
        [](wl_client*, wl_resource*, int32_t) {},
        [](wl_client*, wl_resource* r, int32_t scale) {
          of(r)->seen_.pendingScale = scale;
          of(r)->add("set_buffer_scale " + std::to_string(scale));
        },
        [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
          of(r)->add("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(w) + " " + std::to_string(h));
        },
        nullptr};
    wl_resource* r =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(r, &calls, of(compositor), nullptr);
    of(compositor)->surface_ = r;
  }

  // The first commit asks for the configure; a later one shows the attached buffer.
  static void commit(wl_client*, wl_resource* surface) {
    StandInCompositor* self = of(surface);
    Seen& s = self->seen_;
    self->add("commit");
    if (!s.layerSurface) return;
    if (!s.configured) {
      s.configured = true;
      wl_resource_post_event(s.layerSurface, 0, configureSerial, 0u, 0u);
      // On the output of scale 2 from now on.
      if (self->output_) wl_surface_send_enter(surface, self->output_);
      return;
    }
    wl_shm_buffer* shm = s.buffer ? wl_shm_buffer_get(s.buffer) : nullptr;
    if (!shm) return;
    wl_shm_buffer_begin_access(shm);
    const auto* pixels = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    const int32_t w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
    const int32_t stride = wl_shm_buffer_get_stride(shm);
    // ARGB8888 little-endian: alpha is the fourth byte.
    s.frames.push_back(
        {w, h, s.pendingScale, pixels[(h / 2) * stride + (w / 2) * 4 + 3], pixels[3]});
    wl_shm_buffer_end_access(shm);
    s.buffer = nullptr;
  }

  static void bindOutput(wl_client* client, void* self, uint32_t version, uint32_t id) {
    static const struct wl_output_interface calls = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
    wl_resource* r = wl_resource_create(client, &wl_output_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
    wl_output_send_scale(r, 2);
    wl_output_send_done(r);
    static_cast<StandInCompositor*>(self)->output_ = r;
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
        [](wl_client*, wl_resource*, uint32_t) {}, [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, int(version), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER);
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

  static void getLayerSurface(wl_client* client, wl_resource* shell, uint32_t id, wl_resource*,
                              wl_resource*, uint32_t layer, const char* nameSpace) {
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
        [](wl_client*, wl_resource*, wl_resource*) {},
        [](wl_client*, wl_resource* r, uint32_t serial) {
          of(r)->add("ack_configure " + std::to_string(serial));
        },
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource*, uint32_t) {}};
    wl_resource* r =
        wl_resource_create(client, &layerSurfaceInterface, wl_resource_get_version(shell), id);
    wl_resource_set_implementation(r, &calls, self, nullptr);
    self->seen_.layerSurface = r;
    self->add("get_layer_surface layer=" + std::to_string(layer) + " namespace=" + nameSpace);
  }

  wl_display* display_ = nullptr;
  const char* socket_ = nullptr;
  wl_resource* surface_ = nullptr;
  wl_resource* output_ = nullptr;
  wl_resource* pointer_ = nullptr;
  std::mutex mutex_;
  Seen seen_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The widget's host on the stand-in compositor alone (no X display, no session bus), with
// private folders and a tidemark:// handler that writes each link it is given to a file.
class LayerShellHost {
 public:
  LayerShellHost() : compositor_(runtime()) {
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

  // Starts `run --family family` and waits for a frame at the output's scale: the widget draws
  // once configured and shown an entry.
  void start(const std::string& family) {
    const auto keep = environment();
    widget_ = std::make_unique<Child>(
        std::vector<std::string>{testing::builtProgram("apps/tidemark-widget/tidemark-widget"),
                                 "run", "--family", family, "--dir", container().string()});
    ASSERT_TRUE(eventually([&] {
      const Seen s = compositor_.seen();
      return !s.frames.empty() && s.frames.back().scale == 2;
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
                        "get_layer_surface layer=0 namespace=tidemark-widget",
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
