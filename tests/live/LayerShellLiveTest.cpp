// The live widget on a Wayland compositor with the layer-shell protocol, on the stand-in
// compositor (StandInCompositor): what it asks for, what it shows, and what the pointer and the
// keyboard do with it.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <simdjson.h>

#include <chrono>
#include <thread>

#include "kit/store/SnapshotStore.hpp"
#include "tests/live/DumpQuery.hpp"
#include "tests/live/StandInCompositor.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::linkFrame;
using testing::ScopedVariable;
using testing::TempDir;

using testing::Offers;
using testing::Seen;
using testing::StandInCompositor;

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

TEST(LayerShellWidget, SitsOnTheBottomLayerAndDrawsAtTheOutputsScaleAfterTheConfigure) {
  LayerShellHost host;
  ASSERT_TRUE(host.compositor().socket());
  host.start("small");
  EXPECT_EQ(host.stop(), 0);

  const Seen s = host.compositor().seen();
  const std::vector<std::string> placed(
      s.requests.begin(), s.requests.begin() + std::min<size_t>(8, s.requests.size()));
  EXPECT_EQ(placed, (std::vector<std::string>{
                        "get_layer_surface layer=1 namespace=tidemark-widget on the output",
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

  // Opened again, Escape closes it: the grab gave it the keyboard.
  host.compositor().enter(false, 50, 60);
  host.compositor().click(BTN_RIGHT);
  ASSERT_TRUE(host.eventually([&] { return host.compositor().seen().popupOpen; }));
  host.compositor().key(KEY_ESC);
  EXPECT_TRUE(host.eventually([&] { return !host.compositor().seen().popupOpen; }));
  EXPECT_EQ(host.stop(), 0);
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
