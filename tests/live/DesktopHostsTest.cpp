// The daemon with Debian's own desktop hosts on a private session bus: on an X display dunst
// shows its notifications, xfce4-panel's notification area its tray icon; on headless sway
// waybar's tray shows the icon and its module the panel line. Looked at through dunstctl and
// screenshots; the stand-ins of tests/desktop stay for what these cannot tell (the image's
// bytes, a click on a notification's action).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "kit/desktop/Notifications.hpp"
#include "kit/desktop/SessionBus.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/live/Screenshot.hpp"
#include "tests/live/SwaySession.hpp"
#include "tests/live/WindowManagerDisplay.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/StatusSites.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/Text.hpp"
#include "widget/TrayIcon.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::eventually;
using testing::ScopedVariable;
using testing::SwaySession;
using testing::TempDir;

const auto& report = testing::codexRateLimitReport;

// The daemon's desktop: an X display with openbox, a private session bus that starts no service
// of the machine's own (`services` names a folder of services it may start), folders of the
// daemon's own, and status pages that answer nothing (each is "offline" at once).
struct Desktop {
  explicit Desktop(const fs::path& services = {}) : bus(services) {}
  bool ok() const { return display.ready() && !bus.address().empty(); }
  std::vector<std::string> daemon() const {
    return {testing::builtProgram("apps/tidemark/tidemark"),
            "daemon",
            "--home",
            home.path().string(),
            "--dir",
            state.path().string()};
  }
  fs::path rollout() const {
    return home / ".codex/sessions" / testing::codexDayFolder() / "rollout-a.jsonl";
  }

  // The folders first: the bus hands them to the services it starts.
  TempDir home, state, config, cache, data, runtime;
  bool privateRuntime = [&] {
    fs::permissions(runtime.path(), fs::perms::owner_all);
    return true;
  }();
  ScopedVariable homeFolder{"HOME", home.path().c_str()};
  ScopedVariable configHome{"XDG_CONFIG_HOME", config.path().c_str()};
  ScopedVariable cacheHome{"XDG_CACHE_HOME", cache.path().c_str()};
  ScopedVariable dataHome{"XDG_DATA_HOME", data.path().c_str()};
  ScopedVariable runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  testing::WindowManagerDisplay display;
  testing::PrivateBus bus;
  ScopedVariable x{"DISPLAY", display.name().c_str()};
  ScopedVariable wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
  ScopedVariable style{"TIDEMARK_INTERFACE_STYLE", "light"};
  ScopedVariable leaks{"ASAN_OPTIONS", "detect_leaks=0"};
  ScopedVariable claude{"TIDEMARK_STATUS_CLAUDE", "https://127.0.0.1:9/"};
  ScopedVariable codex{"TIDEMARK_STATUS_CODEX", "https://127.0.0.1:9/"};
  ScopedVariable cursor{"TIDEMARK_STATUS_CURSOR", "https://127.0.0.1:9/"};
  ScopedVariable gemini{"TIDEMARK_STATUS_GEMINI", "https://127.0.0.1:9/"};
  ScopedVariable copilot{"TIDEMARK_STATUS_COPILOT", "https://127.0.0.1:9/"};
};

// The number after `label` in `dunstctl count`'s answer; -1 without one.
int dunstCount(const std::string& label) {
  const auto out = testing::run({"/usr/bin/dunstctl", "count", label}).out;
  return out.empty() ? -1 : std::atoi(out.c_str());
}

TEST(DesktopHosts, DunstShowsTheDaemonsNotificationsThe95OneCriticalAndItsActionOpensThePage) {
  Desktop desktop;
  ASSERT_TRUE(desktop.ok());
  // A desktop where GIO knows no browser and xdg-open finds one (as with x-www-browser alone).
  TempDir tools, noData;
  testing::writeFile(tools / "xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tools / "opened").string() + "'\n");
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  const std::string path = tools.path().string() + ":" + getenv("PATH");
  ScopedVariable searched("PATH", path.c_str());
  ScopedVariable dataDirs("XDG_DATA_DIRS", noData.path().c_str());
  // Each urgency marks the text dunst keeps, so that its history tells them apart; nothing
  // expires while the test looks.
  const fs::path rc = desktop.config / "dunstrc";
  testing::writeFile(rc,
                     "[global]\n  font = Sans 9\n  max_icon_size = 48\n"
                     "[urgency_normal]\n  format = \"normal: %s\\n%b\"\n  timeout = 0\n"
                     "[urgency_critical]\n  format = \"critical: %s\\n%b\"\n  timeout = 0\n");
  Child dunst({"/usr/bin/dunst", "-config", rc.string()});
  auto session = SessionBus::connect(desktop.bus.address());
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(eventually([&] {
    return Notifications::serverInformation(**session).value_or("").starts_with("dunst");
  })) << "dunst did not take the bus's notification service";

  testing::writeFile(desktop.rollout(), report(91));
  Child daemon(desktop.daemon());
  ASSERT_TRUE(eventually([&] { return dunstCount("displayed") == 1; }));
  testing::writeFile(desktop.rollout(), report(91) + report(96));
  ASSERT_TRUE(eventually([&] { return dunstCount("displayed") == 2; }))
      << dunstCount("displayed") << " shown";
  testing::keep(testing::screenshot(desktop.display.name(), {0, 0, 640, 480}), "dunst");

  // The default action of the first one, as a click on it: the daemon opens Codex's page.
  testing::run({"/usr/bin/dunstctl", "action", "0"});
  ASSERT_TRUE(eventually([&] { return fs::exists(tools / "opened"); })) << "no page was opened";
  EXPECT_EQ(testing::readFile(tools / "opened"), std::string(info(Agent::codex).usagePage) + "\n");

  testing::run({"/usr/bin/dunstctl", "close-all"});
  ASSERT_TRUE(eventually([&] { return dunstCount("history") == 2; }));
  const std::string history = testing::run({"/usr/bin/dunstctl", "history"}).out;
  for (const char* told :
       {"\"normal: Codex · 5h at 91%\\nresets in ", "\"critical: Codex · 5h at 96%\\nresets in "})
    EXPECT_NE(history.find(told), std::string::npos) << told << "\n" << history;
  EXPECT_EQ(history.find(" %"), std::string::npos) << history;
  kill(daemon.pid(), SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
  kill(dunst.pid(), SIGTERM);
  dunst.wait();
}

// The tray's picture at 91 % in the light scheme, at `pixels`. Drawing it starts fontconfig on a
// thread of pango's, which is waited for here (a text measured waits for it): a process forked
// while that thread holds a lock, or that changes the environment while it reads it, hangs or
// crashes.
Pixmap iconAt91(int pixels) {
  Pixmap picture = widget::TrayIcon::pixmap(91, ui::ColorScheme::light, pixels);
  ui::PangoMeasurer().measure({.text = "91%"});
  return picture;
}

// Whether a client owns `name` on the session bus.
bool owned(const std::string& name) {
  return testing::run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                       "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.NameHasOwner", name})
             .out.find("true") != std::string::npos;
}

// The pixels of `shot` within a step of eight per channel of `rgb`.
int pixelsNear(const testing::Screenshot& shot, uint32_t rgb) {
  int n = 0;
  for (uint32_t p : shot.pixels) {
    bool near = true;
    for (int shift : {0, 8, 16})
      near = near && std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= 8;
    n += near;
  }
  return n;
}

// `picture` drawn over the plain colour `background` (0xRRGGBB), as 0xRRGGBB.
std::vector<uint32_t> over(const Pixmap& picture, uint32_t background) {
  std::vector<uint32_t> out;
  for (uint32_t v : picture.argb) {
    const double alpha = (v >> 24) / 255.0;
    uint32_t rgb = 0;
    for (int shift : {16, 8, 0}) {
      const double mixed =
          ((v >> shift) & 0xFF) * alpha + ((background >> shift) & 0xFF) * (1 - alpha);
      rgb |= uint32_t(std::lround(mixed)) << shift;
    }
    out.push_back(rgb);
  }
  return out;
}

// How far `shot` is from showing `picture` over `background` unscaled: the largest difference
// of a channel, where `shot` comes closest.
int distanceFromPicture(const testing::Screenshot& shot, const Pixmap& picture,
                        uint32_t background) {
  const std::vector<uint32_t> expected = over(picture, background);
  int best = 255;
  for (int top = 0; top + picture.height <= shot.height; ++top)
    for (int left = 0; left + picture.width <= shot.width; ++left) {
      int worst = 0;
      for (int y = 0; y < picture.height && worst < best; ++y)
        for (int x = 0; x < picture.width && worst < best; ++x) {
          const uint32_t seen = shot.at(left + x, top + y),
                         wanted = expected[size_t(y) * picture.width + x];
          for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(int((seen >> shift) & 0xFF) - int((wanted >> shift) & 0xFF)));
        }
      best = std::min(best, worst);
    }
  return best;
}

TEST(DesktopHosts, XfcePanelsNotificationAreaShowsTheTrayIcon) {
  // The panel keeps its settings in xfconfd, which the bus starts.
  TempDir services;
  testing::writeFile(services / "org.xfce.Xfconf.service",
                     "[D-BUS Service]\nName=org.xfce.Xfconf\n"
                     "Exec=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd\n");
  // The icon's fill at 91 %, in the daemon's light scheme: a colour no panel draws of its own.
  const auto picture = iconAt91(48);
  const uint32_t fill = picture.argb[size_t(40) * 48 + 24] & 0xFFFFFF;
  Desktop desktop(services.path());
  ASSERT_TRUE(desktop.ok());
  // One panel along the top with the notification area alone in it.
  testing::writeFile(desktop.config / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
  Child panel({"/usr/bin/xfce4-panel", "--disable-wm-check"});
  ASSERT_TRUE(eventually([] { return owned("org.kde.StatusNotifierWatcher"); }))
      << "the panel's notification area did not start";
  // The top panel's strip, where the notification area sits.
  const testing::Geometry strip{0, 0, 640, 40};
  std::this_thread::sleep_for(1s);  // the panel's first drawing
  const auto before = testing::screenshot(desktop.display.name(), strip);
  testing::keep(before, "xfce4-panel-before");
  ASSERT_LT(pixelsNear(before, fill), 10) << "the panel draws the icon's colour of its own";

  testing::writeFile(desktop.rollout(), report(91));
  Child daemon(desktop.daemon());
  testing::Screenshot after;
  EXPECT_TRUE(eventually([&] {
    after = testing::screenshot(desktop.display.name(), strip);
    return pixelsNear(after, fill) >= 60;
  })) << pixelsNear(after, fill)
      << " pixels of the icon's colour " << std::hex << fill;
  testing::keep(after, "xfce4-panel");
  kill(daemon.pid(), SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
  kill(panel.pid(), SIGTERM);
  panel.wait();
}

// The bar's own colours, which neither the icon nor a level shares.
constexpr uint32_t barBackground = 0x202020, criticalModule = 0x00c0c0;

// waybar along the top of the session, 30 points high: its tray (which is its own
// StatusNotifierWatcher) at 18 pixels on the right, and the panel line's module, which shows
// its level by its class, on the left.
std::unique_ptr<Child> startWaybar(const SwaySession& session, const std::string& busAddress,
                                   const std::string& lineCommand) {
  const fs::path folder = session.folder("waybar");
  std::string quoted;
  for (char c : lineCommand) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  testing::writeFile(folder / "config",
                     R"({"layer": "top", "position": "top", "height": 30,
  "modules-left": ["custom/tidemark"], "modules-right": ["tray"],
  "custom/tidemark": {"exec": ")" +
                         quoted + R"(", "return-type": "json"},
  "tray": {"icon-size": 18, "spacing": 4}}
)");
  testing::writeFile(folder / "style.css",
                     "* { border: none; border-radius: 0; min-height: 0; font-size: 12px; }\n"
                     "window#waybar { background-color: #202020; color: #ffffff; }\n"
                     "#custom-tidemark { padding: 0 8px; }\n"
                     "#custom-tidemark.critical { background-color: #00c0c0; }\n");
  return session.start({"/usr/bin/waybar", "-c", (folder / "config").string(), "-s",
                        (folder / "style.css").string()},
                       {{"DBUS_SESSION_BUS_ADDRESS", busAddress},
                        {"GDK_BACKEND", "wayland"},
                        {"NO_AT_BRIDGE", "1"},
                        {"GTK_A11Y", "none"}});
}

TEST(DesktopHosts, WaybarsTrayOnSwayShowsTheDaemonsIconAndItsModuleTheLevel) {
  // The icon's fill at 91 % in the light scheme: a colour the bar has none of.
  const Pixmap picture = iconAt91(18);
  const uint32_t fill = picture.argb[size_t(15) * 18 + 9] & 0xFFFFFF;
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  // The session's clients share a bus of the session's user, as a login's would.
  testing::PrivateBus bus(session.folder("bus"), session.asUser({}));
  ASSERT_FALSE(bus.address().empty());
  const fs::path home = session.folder("home"), state = session.folder("state");
  const fs::path tidemark = session.program({"apps/tidemark/tidemark"});
  std::map<std::string, std::string> daemonEnvironment = {
      {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
      {"TIDEMARK_INTERFACE_STYLE", "light"},
      {"ASAN_OPTIONS", "detect_leaks=0"}};
  daemonEnvironment.merge(testing::statusSitesNowhere());
  auto waybar = startWaybar(session, bus.address(),
                            "exec env ASAN_OPTIONS=detect_leaks=0 " + tidemark.string() +
                                " line --format waybar --follow --dir " + state.string());
  ASSERT_TRUE(eventually([&] {
    return session
               .run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.NameHasOwner", "org.kde.StatusNotifierWatcher"},
                    {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})
               .out.find("true") != std::string::npos;
  })) << "waybar's tray did not take the watcher's name";
  const testing::Geometry strip{0, 0, SwaySession::width, 30};
  testing::Screenshot before;
  ASSERT_TRUE(eventually([&] {
    before = session.screenshot(strip);
    return pixelsNear(before, barBackground) > SwaySession::width * 20;
  })) << "no bar";
  // The pixels the 18-pixel picture fills opaquely: an icon of that size shows as many.
  const int filled = int(std::count(picture.argb.begin(), picture.argb.end(), 0xFF000000 | fill));
  EXPECT_LT(pixelsNear(before, fill), 10) << "the bar draws the icon's colour of its own";
  EXPECT_EQ(pixelsNear(before, criticalModule), 0) << "a level without a reading";

  testing::writeFile(home / ".codex/sessions" / testing::codexDayFolder() / "rollout-a.jsonl",
                     report(91));
  auto daemon =
      session.start({tidemark.string(), "daemon", "--home", home.string(), "--dir", state.string()},
                    daemonEnvironment);
  testing::Screenshot after;
  // The icon's fill, the picture as it is, and the module in its critical colour.
  EXPECT_TRUE(eventually([&] {
    after = session.screenshot(strip);
    return pixelsNear(after, fill) >= filled && pixelsNear(after, criticalModule) >= 200 &&
           distanceFromPicture(after, picture, barBackground) <= 4;
  })) << pixelsNear(after, fill)
      << " pixels of the icon's colour " << std::hex << fill << std::dec << " of " << filled << ", "
      << pixelsNear(after, criticalModule) << " of the critical module's";
  testing::keep(after, "waybar");
  // The size the tray asked for, drawn as it is: the 18-pixel picture from the icon's theme
  // (its largest pixmap scaled down to 18 pixels differs from it by up to 71 in a channel).
  EXPECT_LE(pixelsNear(after, fill), 18 * 18);
  EXPECT_LE(distanceFromPicture(after, picture, barBackground), 4);
  kill(daemon->pid(), SIGTERM);
  EXPECT_EQ(daemon->wait(), 0);
  // waybar ends on an interrupt, and the module's follower with it (its reader gone).
  kill(waybar->pid(), SIGINT);
  waybar->wait();
}

}  // namespace
}  // namespace tidemark
