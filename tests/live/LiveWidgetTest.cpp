// The live desktop widget for real: `tidemark-widget run` on a private X display (Xvfb) inside
// its own session bus (dbus-run-session), looked at through screenshots and clicked with
// xdotool.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "kit/store/SnapshotStore.hpp"
#include "tests/desktop/PortalStandIn.hpp"
#include "tests/live/DumpQuery.hpp"
#include "tests/live/Screenshot.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::Geometry;
using testing::linkFrame;
using testing::ScopedVariable;
using testing::Screenshot;
using testing::screenshot;
using testing::TempDir;

std::string host() {
  return testing::builtProgram("apps/tidemark-widget/tidemark-widget");
}

// Polls `done` every 100 ms for up to `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// An X server of its own; Xvfb picks a free display number and tells it through a pipe.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFD, 0);  // the server inherits the writing end
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                 "tcp", "-screen", "0", "640x480x24"});
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    char c;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }

  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

// The pids whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const pid_t pid = atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string stat = [&] {
      try {
        return testing::readFile("/proc/" + std::to_string(pid) + "/stat");
      } catch (...) {
        return std::string();
      }
    }();
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      found.push_back(pid);
  }
  if (proc) closedir(proc);
  return found;
}

// A placed widget: one `run` of the host inside dbus-run-session on the display, with a private
// shared container, configuration folder and data folder (where a tidemark:// handler is
// registered that writes each link it is given to a file).
class LiveWidget {
 public:
  explicit LiveWidget(const std::string& display) : display_(display) {
    testing::writeFile(handler(),
                       "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
    std::filesystem::permissions(handler(), std::filesystem::perms::owner_all);
    testing::writeFile(
        tmp / "data/applications/tidemark-test-handler.desktop",
        "[Desktop Entry]\nType=Application\nName=Tidemark test handler\nNoDisplay=true\n"
        "Exec=" +
            handler().string() + " %u\nMimeType=x-scheme-handler/tidemark;\n");
    testing::writeFile(
        tmp / "config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/tidemark=tidemark-test-handler.desktop\n");
  }

  ~LiveWidget() { stop(); }

  std::filesystem::path container() const { return tmp / "group"; }
  std::filesystem::path settings() const { return tmp / "config/tidemark/widget.conf"; }
  std::filesystem::path opened() const { return tmp / "opened"; }
  std::map<std::string, std::string> environment() const { return environment_; }
  void setEnvironment(const std::string& name, const std::string& value) {
    environment_[name] = value;
  }

  void store(const Snapshot& snapshot) { ASSERT_FALSE(SnapshotStore(container()).write(snapshot)); }

  // Starts `run` with `arguments` inside a session bus of its own (dbus-run-session), or on the
  // bus that DBUS_SESSION_BUS_ADDRESS of the environment names, and waits for its window,
  // "Tidemark (family)".
  void start(const std::string& family, std::vector<std::string> arguments,
             bool ownSessionBus = true) {
    std::vector<std::unique_ptr<ScopedVariable>> keep;
    for (const auto& [name, value] : environment_)
      keep.push_back(
          std::make_unique<ScopedVariable>(name.c_str(), value.empty() ? nullptr : value.c_str()));
    std::vector<std::string> argv = {host(), "run",   "--family",
                                     family, "--dir", container().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (ownSessionBus) argv.insert(argv.begin(), {"/usr/bin/dbus-run-session", "--"});
    ownSessionBus_ = ownSessionBus;
    session_ = std::make_unique<Child>(argv);
    const auto found =
        testing::run({"/usr/bin/timeout", "30", "/usr/bin/xdotool", "search", "--sync",
                      "--onlyvisible", "--name", "^Tidemark \\(" + family + "\\)$"},
                     environment_);
    window_ = found.out.substr(0, found.out.find('\n'));
  }

  // Ends the host the way a desktop session does (SIGTERM), then its session bus.
  void stop() {
    if (!session_) return;
    if (!ownSessionBus_) kill(session_->pid(), SIGTERM);
    for (pid_t pid : ownSessionBus_ ? childrenOf(session_->pid()) : std::vector<pid_t>{})
      kill(pid, SIGTERM);
    session_->wait();
    session_.reset();
  }

  bool hasWindow() const { return !window_.empty(); }
  const std::string& window() const { return window_; }

  // Runs the host's program once more with `arguments` on the same folders (a second `run`).
  testing::RunResult again(std::vector<std::string> arguments) const {
    std::vector<std::string> argv = {host(), "run", "--dir", container().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::run(argv, environment_);
  }

  // The windows on the display whose name is "Tidemark (family)".
  std::vector<std::string> windowsOf(const std::string& family) const {
    const auto found = testing::run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                                     "^Tidemark \\(" + family + "\\)$"},
                                    environment_);
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) ids.push_back(id);
    return ids;
  }

  // Waits for the session to end by itself; its exit status.
  int waitForEnd() {
    const int status = session_ ? session_->wait() : -1;
    session_.reset();
    return status;
  }

  Geometry geometry() const {
    const auto r =
        testing::run({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window_}, environment_);
    Geometry g;
    sscanf(r.out.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.width,
           &g.height);
    return g;
  }

  Screenshot shoot() const { return screenshot(display_, geometry()); }

  // A property of the widget's window as xprop prints it.
  std::string property(const std::string& name) const {
    return testing::run({"/usr/bin/xprop", "-id", window_, name}, environment_).out;
  }

  void click(int x, int y) const {
    const Geometry g = geometry();
    testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g.x + x),
                  std::to_string(g.y + y), "click", "1"},
                 environment_);
  }

  TempDir tmp;

 private:
  std::filesystem::path handler() const { return tmp / "handler.sh"; }

  std::string display_;
  std::map<std::string, std::string> environment_ = {
      {"DISPLAY", display_},
      {"WAYLAND_DISPLAY", ""},
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"XDG_DATA_HOME", (tmp / "data").string()},
      {"XDG_CONFIG_HOME", (tmp / "config").string()},
      {"TIDEMARK_INTERFACE_STYLE", "Dark"},
  };
  std::unique_ptr<Child> session_;
  bool ownSessionBus_ = true;
  std::string window_;
};

constexpr uint32_t darkGround = 0x1C1C1F;  // 0.11, 0.11, 0.12
constexpr uint32_t lightGround = 0xFFFFFF;

// The same colour give or take the rounding of one step per channel.
bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

TEST(LiveWidget, ShowsEachSizeAtItsSizeOnItsSchemesGround) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  const struct {
    std::string family;
    std::vector<std::string> arguments;
    int width, height;
    uint32_t ground;
  } cases[] = {
      {"large", {}, 364, 382, darkGround},  // theme system on a dark desktop
      {"small", {"--theme", "light"}, 170, 170, lightGround},
      {"medium", {"--theme", "dark"}, 364, 170, darkGround},
  };
  for (const auto& c : cases) {
    LiveWidget widget(display.name());
    widget.store(Snapshot::sample(currentDate()));
    widget.start(c.family, c.arguments);
    ASSERT_TRUE(widget.hasWindow()) << c.family;
    const Geometry g = widget.geometry();
    EXPECT_EQ(g.width, c.width) << c.family;
    EXPECT_EQ(g.height, c.height) << c.family;
    Screenshot shot;
    EXPECT_TRUE(eventually([&] {
      return (shot = widget.shoot()).pixels.size() && near(shot.commonest(), c.ground);
    })) << c.family
        << std::hex << " ground " << (shot.pixels.empty() ? 0 : shot.commonest());
  }
}

TEST(LiveWidget, FollowsAReplacedDocumentAndChangedSettings) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  // Before the first document (not even the container exists yet): the empty state.
  widget.start("medium", {});
  ASSERT_TRUE(widget.hasWindow());
  Screenshot empty;
  ASSERT_TRUE(eventually([&] {
    return (empty = widget.shoot()).pixels.size() && near(empty.commonest(), darkGround);
  }));

  Snapshot document = Snapshot::sample(currentDate());
  widget.store(document);
  Screenshot first;
  EXPECT_TRUE(eventually([&] { return (first = widget.shoot()) != empty; }))
      << "the window did not show the first document";
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(widget.shoot(), first) << "nothing changes while the document stays";

  for (UsageLimit& limit : document.limits) limit.percentUsed = 100 - limit.percentUsed;
  widget.store(document);  // an atomic replace, as the writer does it
  EXPECT_TRUE(eventually([&] { return widget.shoot() != first; }))
      << "the window did not follow the new document";

  testing::writeFile(widget.settings(), "[medium]\ntheme=light\n");
  EXPECT_TRUE(eventually([&] { return near(widget.shoot().commonest(), lightGround); }))
      << "the window did not follow the settings file";
}

TEST(LiveWidget, FollowsTheDesktopsDarkMode) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  // GNOME's setting in a key file of its own; no portal runs on the private bus.
  const auto keyfile = widget.tmp / "config/glib-2.0/settings/keyfile";
  testing::writeFile(keyfile, "[org/gnome/desktop/interface]\ncolor-scheme='default'\n");
  widget.setEnvironment("GSETTINGS_BACKEND", "keyfile");
  widget.setEnvironment("TIDEMARK_INTERFACE_STYLE", "");
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  ASSERT_TRUE(eventually([&] { return near(widget.shoot().commonest(), lightGround); }));

  testing::writeFile(keyfile, "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
  EXPECT_TRUE(eventually([&] { return near(widget.shoot().commonest(), darkGround); }))
      << "the window did not follow the desktop into dark mode";
}

TEST(LiveWidget, FollowsThePortalsAnnouncedDarkMode) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  testing::PortalStandIn portal;
  ASSERT_FALSE(portal.address().empty()) << "no session bus";
  portal.answer(g_variant_new_uint32(2));  // light
  LiveWidget widget(display.name());
  widget.setEnvironment("TIDEMARK_INTERFACE_STYLE", "");
  widget.setEnvironment("DBUS_SESSION_BUS_ADDRESS", portal.address());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {}, false);
  ASSERT_TRUE(widget.hasWindow());
  ASSERT_TRUE(eventually([&] { return near(widget.shoot().commonest(), lightGround); }));

  portal.announce(g_variant_new_variant(g_variant_new_uint32(1)));  // dark, as Debian 12 wraps it
  EXPECT_TRUE(eventually([&] { return near(widget.shoot().commonest(), darkGround); }))
      << "the window did not follow the portal into dark mode";
}

TEST(LiveWidget, AClickedConversationReachesTheTidemarkHandler) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));

  // Where the row of conversation 1 lies, from the host's own dump of the same widget.
  const auto dump =
      testing::run({host(), "dump", "--family", "large", "--dir", widget.container().string()},
                   widget.environment());
  ASSERT_EQ(dump.status, 0) << dump.err;
  simdjson::dom::parser parser;
  const auto frame = linkFrame(parser.parse(dump.out), "tidemark://focus?pid=1");
  ASSERT_TRUE(frame) << dump.out;

  widget.start("large", {});
  ASSERT_TRUE(widget.hasWindow());
  ASSERT_TRUE(eventually([&] { return near(widget.shoot().commonest(), darkGround); }));
  widget.click(int((*frame)[0] + (*frame)[2] / 2), int((*frame)[1] + (*frame)[3] / 2));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(widget.opened()); }));
  widget.stop();
  EXPECT_EQ(testing::readFile(widget.opened()), "tidemark://focus?pid=1\n");
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

// Openbox on the display, as a desktop's window manager; ready once it names itself on the root.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) : display_(display) {
    ScopedVariable variable("DISPLAY", display.c_str());
    wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    ready_ = eventually(
        [&] {
          return testing::run(
                     {"/usr/bin/xprop", "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"})
                     .out.find("window id") != std::string::npos;
        },
        30s);
  }
  ~WindowManager() {
    kill(wm_->pid(), SIGTERM);
    wm_->wait();
  }
  bool ready() const { return ready_; }

 private:
  std::string display_;
  std::unique_ptr<Child> wm_;
  bool ready_ = false;
};

// An ordinary application window (xmessage) at x, y; its window id once it shows.
struct OrdinaryWindow {
  OrdinaryWindow(const std::string& display, int x, int y) {
    ScopedVariable variable("DISPLAY", display.c_str());
    child = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/xmessage", "-name", "ordinary", "-geometry",
        "500x400+" + std::to_string(x) + "+" + std::to_string(y), "an ordinary window"});
    const auto found = testing::run({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "search",
                                     "--sync", "--onlyvisible", "--classname", "ordinary"},
                                    {{"DISPLAY", display}});
    id = found.out.substr(0, found.out.find('\n'));
  }
  ~OrdinaryWindow() {
    kill(child->pid(), SIGTERM);
    child->wait();
  }
  std::unique_ptr<Child> child;
  std::string id;
};

// The root's _NET_CLIENT_LIST_STACKING as decimal window ids, bottom first.
std::vector<unsigned long> stacking(const std::string& display) {
  const auto r =
      testing::run({"/usr/bin/xprop", "-display", display, "-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<unsigned long> ids;
  for (size_t at = r.out.find("0x"); at != std::string::npos; at = r.out.find("0x", at + 2))
    ids.push_back(std::stoul(r.out.substr(at), nullptr, 16));
  return ids;
}

long indexIn(const std::vector<unsigned long>& list, const std::string& id) {
  const auto it = std::find(list.begin(), list.end(), std::stoul(id));
  return it == list.end() ? -1 : long(it - list.begin());
}

std::string focused(const std::string& display) {
  return testing::run({"/usr/bin/xdotool", "getwindowfocus"}, {{"DISPLAY", display}}).out;
}

TEST(DesktopWidget, SitsOnTheDesktopBelowWindowsAndNeverTakesTheFocus) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());

  // The hints, as the window manager reads them.
  EXPECT_NE(widget.property("_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP"),
            std::string::npos);
  const std::string state = widget.property("_NET_WM_STATE");
  for (const char* s :
       {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_BELOW"})
    EXPECT_NE(state.find(s), std::string::npos) << state;
  EXPECT_NE(widget.property("_NET_WM_DESKTOP").find("4294967295"), std::string::npos)
      << "not on every workspace";
  EXPECT_NE(widget.property("WM_HINTS").find("input focus: False"), std::string::npos);

  // By default at the top right of the 640 × 480 screen, 24 points from its edges.
  const Geometry g = widget.geometry();
  EXPECT_EQ(g.x, 640 - 24 - 170);
  EXPECT_EQ(g.y, 24);

  // A window put over it stays over it, also when the widget is clicked, and keeps the focus.
  OrdinaryWindow ordinary(display.name(), g.x - 100, 0);
  ASSERT_FALSE(ordinary.id.empty());
  testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", ordinary.id},
               {{"DISPLAY", display.name()}});
  const std::string before = focused(display.name());
  ASSERT_EQ(before.substr(0, before.find('\n')), ordinary.id);
  widget.click(160, 160);  // the corner of the widget that the window leaves free
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(focused(display.name()), before) << "the click moved the focus";
  const auto order = stacking(display.name());
  EXPECT_LT(indexIn(order, widget.window()), indexIn(order, ordinary.id))
      << "the widget rose above an ordinary window";
  EXPECT_GE(indexIn(order, widget.window()), 0);
}

TEST(DesktopWidget, CornersAreCutByAShapeWithoutACompositor) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready());
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("medium", {"--theme", "dark"});
  ASSERT_TRUE(widget.hasWindow());
  // The corner pixels show the desktop beneath, the edges' middles the widget's ground (the
  // shape may come a moment after the first picture).
  const std::vector<std::pair<int, int>> corners = {{0, 0}, {363, 0}, {0, 169}, {363, 169}, {2, 2}};
  const std::vector<std::pair<int, int>> edges = {{182, 0}, {0, 85}, {363, 85}, {182, 169}, {8, 8}};
  Screenshot shot;
  auto cut = [&] {
    return std::ranges::none_of(
               corners, [&](auto p) { return near(shot.at(p.first, p.second), darkGround); }) &&
           std::ranges::all_of(
               edges, [&](auto p) { return near(shot.at(p.first, p.second), darkGround); });
  };
  ASSERT_TRUE(eventually([&] {
    shot = widget.shoot();
    return shot.pixels.size() && near(shot.commonest(), darkGround) && cut();
  })) << "the widget's corners were never cut";
}

TEST(DesktopWidget, ADraggedWidgetComesBackWhereItWasLeft) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready());
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  const Geometry g = widget.geometry();
  testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g.x + 20),
                std::to_string(g.y + 20), "mousedown", "1", "mousemove", "--sync",
                std::to_string(g.x - 100), std::to_string(g.y + 60), "mousemove", "--sync",
                std::to_string(g.x - 180), std::to_string(g.y + 100), "mouseup", "1"},
               widget.environment());
  ASSERT_TRUE(eventually([&] { return widget.geometry().x == g.x - 200; })) << widget.geometry().x;
  EXPECT_EQ(widget.geometry().y, g.y + 80);
  ASSERT_TRUE(eventually(
      [&] { return std::filesystem::exists(widget.container() / "widget-positions.conf"); }));
  widget.stop();

  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  EXPECT_EQ(widget.geometry().x, g.x - 200);
  EXPECT_EQ(widget.geometry().y, g.y + 80);
  widget.stop();

  // A place on no monitor (one unplugged) is given up for the default one.
  testing::writeFile(widget.container() / "widget-positions.conf", "[small]\nx=5000\ny=80\n");
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  EXPECT_EQ(widget.geometry().x, g.x);
  EXPECT_EQ(widget.geometry().y, g.y);
}

TEST(DesktopWidget, ASecondRunHandsItsArgumentsToTheRunningOne) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {"--theme", "dark"});
  ASSERT_TRUE(widget.hasWindow());
  ASSERT_TRUE(eventually([&] { return near(widget.shoot().commonest(), darkGround); }));

  // The same size again, in the light theme: no second window, the first one reconfigured.
  const auto second = widget.again({"--family", "small", "--theme", "light"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(eventually([&] { return near(widget.shoot().commonest(), lightGround); }));
  EXPECT_EQ(widget.windowsOf("small").size(), 1u);
  // Another size is added to the running widget.
  EXPECT_EQ(widget.again({"--family", "large"}).status, 0);
  EXPECT_TRUE(eventually([&] { return widget.windowsOf("large").size() == 1; }));
  EXPECT_EQ(widget.windowsOf("small").size(), 1u);

  // --quit ends the running widget.
  const auto quit = widget.again({"--quit"});
  EXPECT_EQ(quit.status, 0) << quit.err;
  EXPECT_EQ(widget.waitForEnd(), 0);
  EXPECT_TRUE(widget.windowsOf("small").empty());
  const auto none = widget.again({"--quit"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "tidemark-widget run: no widget is running\n");
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

// `xwininfo -id` of the window: its depth and size, as the server keeps them.
std::string windowInfo(const LiveWidget& widget, const std::string& display) {
  return testing::run({"/usr/bin/xwininfo", "-id", widget.window()}, {{"DISPLAY", display}}).out;
}

// `xwininfo -shape -id` of the window: its bounding shape's extents when it has one.
std::string windowInfoShape(const LiveWidget& widget, const std::string& display) {
  return testing::run({"/usr/bin/xwininfo", "-shape", "-id", widget.window()},
                      {{"DISPLAY", display}})
      .out;
}

TEST(DesktopWidget, WithACompositorTheCornersAreSeeThrough) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready());
  std::unique_ptr<Child> compositor;
  {
    ScopedVariable variable("DISPLAY", display.name().c_str());
    compositor = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/xcompmgr"});
  }
  ASSERT_TRUE(eventually([&] { return testing::selectionOwned(display.name(), "_NET_WM_CM_S0"); }))
      << "xcompmgr did not start";
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {"--theme", "light"});
  ASSERT_TRUE(widget.hasWindow());
  // An alpha visual: 32 bits deep, where what is not painted stays transparent.
  EXPECT_NE(windowInfo(widget, display.name()).find("Depth: 32"), std::string::npos);
  Screenshot shot;
  ASSERT_TRUE(eventually([&] {
    return (shot = widget.shoot()).pixels.size() && near(shot.commonest(), lightGround);
  }));
  EXPECT_FALSE(near(shot.at(0, 0), lightGround)) << std::hex << shot.at(0, 0);
  EXPECT_TRUE(near(shot.at(85, 85), lightGround));
  kill(compositor->pid(), SIGTERM);
  compositor->wait();
}

// A compositor of Debian's on the display, started by the test; ready once it owns
// _NET_WM_CM_S0, gone once it gave the selection up.
class Compositor {
 public:
  Compositor(const std::string& display, std::vector<std::string> argv) : display_(display) {
    ScopedVariable variable("DISPLAY", display.c_str());
    child_ = std::make_unique<Child>(std::move(argv));
    ready_ = eventually([&] { return testing::selectionOwned(display_, "_NET_WM_CM_S0"); });
  }
  ~Compositor() { stop(); }
  bool ready() const { return ready_; }
  bool stop() {
    if (!child_) return true;
    kill(child_->pid(), SIGTERM);
    child_->wait();
    child_.reset();
    return eventually([&] { return !testing::selectionOwned(display_, "_NET_WM_CM_S0"); });
  }

 private:
  std::string display_;
  std::unique_ptr<Child> child_;
  bool ready_ = false;
};

// Started under xcompmgr, the widget sees it stop, picom start and stop, and xcompmgr again.
TEST(DesktopWidget, FollowsACompositorThatStopsAndStartsWhileItRuns) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready());
  constexpr uint32_t desktop = 0x336699;
  testing::paintRoot(display.name(), desktop);
  const std::vector<std::string> xcompmgr = {"/usr/bin/xcompmgr"};
  const std::vector<std::string> picom = {"/usr/bin/picom", "--backend", "xrender", "--config",
                                          "/dev/null"};
  auto compositor = std::make_unique<Compositor>(display.name(), xcompmgr);
  ASSERT_TRUE(compositor->ready()) << "xcompmgr did not start";
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {"--theme", "light"});
  ASSERT_TRUE(widget.hasWindow());
  const Geometry g = widget.geometry();
  // The widget with four pixels of the desktop around it: each corner must show the desktop
  // (never black), the middle the widget's ground.
  const Geometry around{g.x - 4, g.y - 4, g.width + 8, g.height + 8};
  const std::vector<std::pair<int, int>> corners = {
      {4, 4}, {4 + 169, 4}, {4, 4 + 169}, {4 + 169, 4 + 169}};
  Screenshot shot;
  auto showsTheDesktopInTheCorners = [&](const std::string& name) {
    const bool shows = eventually([&] {
      shot = screenshot(display.name(), around);
      return shot.pixels.size() && near(shot.at(89, 89), lightGround) &&
             std::ranges::all_of(corners, [&](auto p) {
               return near(shot.at(p.first, p.second), desktop) &&
                      near(shot.at(0, p.second), desktop);
             });
    });
    testing::keep(shot, name);
    return shows;
  };
  auto shaped = [&] {
    return windowInfoShape(widget, display.name()).find("Window shape extents") !=
           std::string::npos;
  };
  for (const auto& [name, argv] : {std::pair{"xcompmgr", xcompmgr}, std::pair{"picom", picom},
                                   std::pair{"xcompmgr", xcompmgr}}) {
    if (!compositor) compositor = std::make_unique<Compositor>(display.name(), argv);
    ASSERT_TRUE(compositor->ready()) << name << " did not start";
    // See-through corners, smoothed by their alpha: no shape while the compositor runs.
    EXPECT_TRUE(eventually([&] { return !shaped(); })) << name << ": the shape stayed";
    EXPECT_TRUE(showsTheDesktopInTheCorners(std::string(name) + "-running"))
        << name << std::hex << " corner " << shot.at(4, 4);
    ASSERT_TRUE(compositor->stop()) << name;
    compositor.reset();
    EXPECT_TRUE(showsTheDesktopInTheCorners(std::string(name) + "-stopped"))
        << name << " stopped: corner " << std::hex << shot.at(4, 4);
    EXPECT_TRUE(shaped()) << name << " stopped";
  }
}

TEST(DesktopWidget, DrawsAtTheDesktopsScale) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  widget.setEnvironment("GDK_SCALE", "2");
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  const Geometry g = widget.geometry();
  EXPECT_EQ(g.width, 340);
  EXPECT_EQ(g.height, 340);
  EXPECT_EQ(g.x, 640 - 48 - 340);  // 24 points from the edges
  EXPECT_EQ(g.y, 48);
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

// Opens the widget's menu with a right click at (x, y) of the widget and picks the row
// whose top is `rowTop` points from the menu's top (24 points a row, 9 a divider, 5 of inset);
// the menu opens right of the pointer, or left of it where the 640 pixels of the screen end.
void pick(const LiveWidget& widget, int x, int y, double rowTop) {
  const Geometry g = widget.geometry();
  const auto env = widget.environment();
  const int menuLeft = g.x + x + 1 + 250 > 640 ? g.x + x - 251 : g.x + x + 1;
  testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g.x + x),
                std::to_string(g.y + y), "click", "3"},
               env);
  std::this_thread::sleep_for(300ms);
  testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(menuLeft + 60),
                std::to_string(g.y + y + 1 + int(rowTop) + 12), "click", "1"},
               env);
}

// The ids of the shown menus on the widget's display.
std::string shownMenus(const LiveWidget& widget) {
  return testing::run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Tidemark menu$"},
                      widget.environment())
      .out;
}

TEST(DesktopWidget, EscapeClosesTheMenuAndTheFocusStaysWhereItWas) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  WindowManager wm(display.name());
  ASSERT_TRUE(wm.ready());
  LiveWidget widget(display.name());
  widget.store(Snapshot::sample(currentDate()));
  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  OrdinaryWindow ordinary(display.name(), 0, 220);  // below the widget
  ASSERT_FALSE(ordinary.id.empty());
  testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", ordinary.id}, widget.environment());
  const std::string before = focused(display.name());
  ASSERT_EQ(before.substr(0, before.find('\n')), ordinary.id);

  const Geometry g = widget.geometry();
  testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g.x + 20),
                std::to_string(g.y + 20), "click", "3"},
               widget.environment());
  ASSERT_TRUE(eventually([&] { return !shownMenus(widget).empty(); })) << "no menu opened";
  testing::run({"/usr/bin/xdotool", "key", "Escape"}, widget.environment());
  EXPECT_TRUE(eventually([&] { return shownMenus(widget).empty(); }))
      << "the menu stayed open after Escape";
  EXPECT_EQ(focused(display.name()), before);
}

constexpr double refreshRow = 5, darkRow = 5 + 24 + 9 + 48, hideRow = 5 + 24 + 9 + 72 + 9 + 24 + 9;

TEST(DesktopWidget, TheMenuRefreshesThroughTheDaemonSetsTheThemeAndHidesASize) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  LiveWidget widget(display.name());
  widget.setEnvironment("TIDEMARK_INTERFACE_STYLE", "Light");
  widget.store(Snapshot::sample(currentDate()));
  // A stand-in daemon, named in the lock this test holds: an idle process of the daemon's
  // program (only that one is signalled), which SIGUSR1 ends.
  Child daemon({testing::builtProgram("apps/tidemark/tidemark-full").string(), "line", "--follow",
                "--dir", (widget.tmp / "idle").string()});
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return std::filesystem::canonical(testing::builtProgram("apps/tidemark/tidemark-full")) ==
           std::filesystem::read_symlink("/proc/" + std::to_string(daemon.pid()) + "/exe", error);
  }));
  testing::writeFile(widget.container() / "daemon.lock", std::to_string(daemon.pid()) + "\n");
  const int lock = open((widget.container() / "daemon.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  widget.start("small", {});
  ASSERT_TRUE(widget.hasWindow());
  ASSERT_TRUE(eventually([&] { return near(widget.shoot().commonest(), lightGround); }));

  pick(widget, 20, 20, refreshRow);
  EXPECT_TRUE(eventually([&] {
    const auto stat = testing::readFile("/proc/" + std::to_string(daemon.pid()) + "/stat");
    return stat.find(") Z ") != std::string::npos;
  })) << "the daemon was not asked";
  EXPECT_EQ(daemon.wait(), 128 + SIGUSR1);

  pick(widget, 20, 20, darkRow);
  EXPECT_TRUE(eventually([&] { return near(widget.shoot().commonest(), darkGround); }));
  EXPECT_NE(testing::readFile(widget.settings()).find("[widget]\ntheme=dark"), std::string::npos);

  pick(widget, 20, 20, hideRow);
  EXPECT_TRUE(eventually([&] {
    return testing::readFile(widget.settings()).find("[small]\nhidden=true") != std::string::npos;
  }));
  // The last size hidden, the widget ends.
  EXPECT_EQ(widget.waitForEnd(), 0);
  close(lock);
}

}  // namespace
}  // namespace tidemark
