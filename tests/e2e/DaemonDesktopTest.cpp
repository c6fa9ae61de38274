// The daemon on a desktop: its notifications reach a stand-in notification service on a
// private session bus, once each and not again after a restart, and its tray icon reaches a
// stand-in StatusNotifierWatcher with the fullest window's percent, and its menu's Chart draws
// the week with the tidemark people run and opens it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/desktop/NotificationStandIn.hpp"
#include "tests/desktop/PageOpener.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/desktop/TrayHost.hpp"
#include "tests/desktop/WatcherStandIn.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedVariable;
const auto& report = testing::codexRateLimitReport;

// The rollout of today that the tests' Codex writes in `home`.
fs::path rolloutIn(const fs::path& home) {
  return home / ".codex/sessions" / testing::codexDayFolder() / "rollout-a.jsonl";
}

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

template <class Done>
bool waitFor(Done&& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  return done();
}

// The daemon's desktop for a test: folders of its own, a private session bus with a stand-in
// notification service and tray watcher, and no status site that answers (each page is
// "offline" at once). Without `ownSettings` the settings folder stays the process's (a
// PageOpener's).
struct DesktopSession {
  explicit DesktopSession(bool ownSettings = true) {
    fs::permissions(runtime.path(), fs::perms::owner_all);
    if (ownSettings) configHome.emplace("XDG_CONFIG_HOME", config.path().c_str());
  }
  bool ok() const { return !bus.address().empty() && notifications.ok() && watcher.ok(); }
  std::vector<std::string> daemon() const {
    return {tidemark(), "daemon", "--home", home.path().string(), "--dir", state.path().string()};
  }

  testing::TempDir home, state, config, cache, runtime;
  testing::PrivateBus bus;
  testing::NotificationStandIn notifications{bus.address()};
  testing::WatcherStandIn watcher{bus.address()};
  ScopedVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
  ScopedVariable cacheHome{"XDG_CACHE_HOME", cache.path().c_str()};
  ScopedVariable runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  ScopedVariable style{"TIDEMARK_INTERFACE_STYLE", "light"};
  ScopedVariable claude{"TIDEMARK_STATUS_CLAUDE", "https://127.0.0.1:9/"};
  ScopedVariable codex{"TIDEMARK_STATUS_CODEX", "https://127.0.0.1:9/"};
  ScopedVariable cursor{"TIDEMARK_STATUS_CURSOR", "https://127.0.0.1:9/"};
  ScopedVariable gemini{"TIDEMARK_STATUS_GEMINI", "https://127.0.0.1:9/"};
  ScopedVariable copilot{"TIDEMARK_STATUS_COPILOT", "https://127.0.0.1:9/"};
  std::optional<ScopedVariable> configHome;
};

TEST(DaemonDesktop, AWindowPast80IsNotifiedOnceAndTheTrayShowsItsPercent) {
  DesktopSession session;
  ASSERT_TRUE(session.ok());
  const fs::path rollout = rolloutIn(session.home.path());
  testing::writeFile(rollout, report(91));
  const std::vector<std::string> argv = session.daemon();
  {
    testing::Child daemon(argv);
    ASSERT_TRUE(waitFor([&] { return !session.watcher.registered().empty(); }));
    testing::TrayHost host(session.bus.address(), session.watcher.registered()[0]);
    auto label = [&] { return host.text("XAyatanaLabel"); };
    ASSERT_TRUE(waitFor([&] { return session.notifications.shown().size() == 1; }));
    EXPECT_EQ(session.notifications.shown()[0].summary, "Codex · 5h at 91%");
    EXPECT_TRUE(waitFor([&] { return label() == "91%"; }));

    // The window climbs: the tray follows, and 95 is told once more.
    testing::writeFile(rollout, report(91) + report(93));
    EXPECT_TRUE(waitFor([&] { return label() == "93%"; }));
    EXPECT_EQ(session.notifications.shown().size(), 1u);
    testing::writeFile(rollout, report(91) + report(93) + report(96));
    ASSERT_TRUE(waitFor([&] { return session.notifications.shown().size() == 2; }));
    EXPECT_EQ(session.notifications.shown()[1].summary, "Codex · 5h at 96%");

    kill(daemon.pid(), SIGTERM);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(daemon.wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
  }
  // A restart tells nothing again.
  {
    testing::Child daemon(argv);
    ASSERT_TRUE(waitFor([&] { return session.watcher.registered().size() == 2; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session.notifications.shown().size(), 2u);
  }
}

TEST(DaemonDesktop, TrayAndNotifyOffShowAndTellNothing) {
  DesktopSession session;
  ASSERT_TRUE(session.ok());
  testing::writeFile(rolloutIn(session.home.path()), report(96));
  testing::writeFile(session.config / "tidemark/tidemark.conf",
                     "[daemon]\nnotify=false\ntray=false\n");
  testing::Child daemon(session.daemon());
  // The first pass has handed its snapshot on once daemon.json holds what it notified.
  ASSERT_TRUE(waitFor([&] {
    return testing::readFile(session.state / "daemon.json").find("codex|5h") != std::string::npos;
  }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(session.watcher.registered(), std::vector<std::string>{});
  EXPECT_EQ(session.notifications.shown().size(), 0u);
}

TEST(DaemonDesktop, TheTraysChartDrawsTheWeekAndOpensIt) {
  // The desktop's handler of files and pages (its own data and settings folders) writes down
  // what it is asked to open.
  testing::PageOpener opener;
  DesktopSession session(false);
  ASSERT_TRUE(session.ok());
  testing::writeFile(rolloutIn(session.home.path()), report(91));
  testing::Child daemon(session.daemon());
  ASSERT_TRUE(waitFor([&] { return !session.watcher.registered().empty(); }));
  ASSERT_TRUE(waitFor([&] { return fs::exists(session.state / "history.jsonl"); }));
  // The menu has its Chart once the first pass has shown the tray its snapshot.
  testing::TrayHost host(session.bus.address(), session.watcher.registered()[0]);
  ASSERT_TRUE(waitFor([&] { return host.idOf("Chart") >= 0; }));
  host.click(host.idOf("Chart"));
  ASSERT_TRUE(opener.waitFor(1)) << "nothing opened";
  const fs::path picture = session.state / "chart.png";
  EXPECT_EQ(opener.opened()[0], picture.string());
  EXPECT_EQ(testing::readFile(picture).substr(0, 4), "\x89PNG");
}

// doctor may run from a shell without the desktop's bus: while the daemon runs it tells the
// notification service the daemon itself reaches.
TEST(DaemonDesktop, DoctorTellsTheNotificationServiceTheDaemonFound) {
  DesktopSession session;
  ASSERT_TRUE(session.ok());
  testing::Child daemon(session.daemon());
  ASSERT_TRUE(waitFor([&] {
    return testing::readFile(session.state / "daemon.json")
               .find("\"notifications\":\"stand-in \u00b7 Tidemark tests\"") != std::string::npos;
  })) << testing::readFile(session.state / "daemon.json");
  auto doctor = testing::run({tidemark(), "doctor", "--home", session.home.path().string(), "--dir",
                              session.state.path().string()},
                             {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"DISPLAY", ""}});
  EXPECT_NE(
      doctor.out.find("ok    notifications: the daemon reaches stand-in \u00b7 Tidemark tests\n"),
      std::string::npos)
      << doctor.out;
  EXPECT_EQ(doctor.out.find("no session bus"), std::string::npos) << doctor.out;
}

}  // namespace
}  // namespace tidemark
