#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "kit/desktop/Tray.hpp"
#include "kit/desktop/TrayTheme.hpp"
#include "tests/desktop/LogLines.hpp"
#include "tests/desktop/PageOpener.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/desktop/TrayHost.hpp"
#include "tests/desktop/WatcherStandIn.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::PrivateBus;
using Host = testing::TrayHost;
using testing::WatcherStandIn;

template <class Done>
bool waitFor(Done&& done) {
  for (int i = 0; i < 500 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TrayContent sampleContent(const std::filesystem::path& touched) {
  TrayContent c;
  // Two pixels: opaque red, then half-transparent green.
  c.icon = {{.width = 2, .height = 1, .argb = {0xffff0000u, 0x8000ff00u}}};
  c.label = "91%";
  c.labelGuide = "100%";
  c.tooltipTitle = "Tidemark";
  c.tooltipBody = "Codex Weekly 91% · 3d 23h\nR&D <beta>";
  c.menu = {
      {.label = "Codex", .enabled = false},
      {.label = "Weekly_all 91% · 3d 23h left", .enabled = false},
      {.label = "Open usage page",
       .action = {.kind = TrayAction::Kind::open,
                  .uri = "https://chatgpt.com/codex/settings/usage"}},
      TrayMenuItem::line(),
      {.label = "Refresh now", .action = {.kind = TrayAction::Kind::refresh}},
      {.label = "Touch",
       .action = {.kind = TrayAction::Kind::run, .argv = {"/usr/bin/touch", touched.string()}}},
      {.label = "Chart",
       .action = {.kind = TrayAction::Kind::runThenOpen,
                  .uri = "https://example.org/chart",
                  .argv = {"/bin/true"}}},
      {.label = "Broken chart",
       .action = {.kind = TrayAction::Kind::runThenOpen,
                  .uri = "https://example.org/never",
                  .argv = {"/bin/false"}}},
      {.label = "More", .children = {{.label = "Inside"}}},
  };
  return c;
}

TEST(Tray, AHostReadsTheItemsPropertiesAndMenuAndItsClicksAct) {
  testing::PageOpener opener;
  testing::TempDir folder, runtime;
  testing::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::ScopedVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  WatcherStandIn watcher(bus.address());
  ASSERT_TRUE(watcher.ok());
  auto session = SessionBus::connect(bus.address());
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  std::atomic<int> refreshes{0};
  Tray tray(**session, log.log(), [&] { ++refreshes; });
  ASSERT_FALSE(tray.busName().empty());
  tray.show(sampleContent(folder / "touched"));
  ASSERT_TRUE(waitFor([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray.busName()});

  Host host(bus.address(), tray.busName());
  EXPECT_EQ(host.text("Id"), "tidemark");
  EXPECT_EQ(host.text("Category"), "ApplicationStatus");
  EXPECT_EQ(host.text("Status"), "Active");
  EXPECT_EQ(host.text("Title"), "Tidemark");
  EXPECT_EQ(host.text("XAyatanaLabel"), "91%");
  EXPECT_EQ(host.text("XAyatanaLabelGuide"), "100%");
  GVariant* menuPath = host.property("Menu");
  ASSERT_TRUE(menuPath);
  EXPECT_STREQ(g_variant_get_string(menuPath, nullptr), "/MenuBar");
  g_variant_unref(menuPath);

  // Pixels in network byte order: A, R, G, B.
  GVariant* icon = host.property("IconPixmap");
  ASSERT_TRUE(icon);
  ASSERT_EQ(g_variant_n_children(icon), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(icon, 0, "(ii@ay)", &w, &h, &bytes);
  gsize n = 0;
  auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(std::vector<guint8>(data, data + n),
            (std::vector<guint8>{0xff, 0xff, 0, 0, 0x80, 0, 0xff, 0}));
  g_variant_unref(bytes);
  g_variant_unref(icon);

  // The same picture as a named icon of the item's own theme.
  const std::string name = TrayTheme::nameOf(sampleContent({}).icon);
  EXPECT_EQ(host.text("IconName"), name);
  EXPECT_EQ(host.text("IconThemePath"), (runtime / "tidemark/tray-icon").string());
  EXPECT_TRUE(
      std::filesystem::exists(runtime / "tidemark/tray-icon/hicolor/2x1/apps" / (name + ".png")));

  GVariant* tip = host.property("ToolTip");
  ASSERT_TRUE(tip);
  const gchar *tipTitle = nullptr, *tipBody = nullptr;
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tipTitle, &tipBody);
  EXPECT_STREQ(tipTitle, "Tidemark");
  EXPECT_STREQ(tipBody, "Codex Weekly 91% · 3d 23h\nR&amp;D &lt;beta&gt;");
  g_variant_unref(tip);

  auto [revision, lines] = host.menu();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Codex [off]", "Weekly__all 91% · 3d 23h left [off]",
                                      "Open usage page", "--- separator", "Refresh now", "Touch",
                                      "Chart", "Broken chart", "More [submenu]", "  Inside"}));

  host.click(host.idOf("Refresh now"));
  host.click(host.idOf("Codex"));  // a heading does nothing
  host.click(host.idOf("Open usage page"));
  host.click(host.idOf("Touch"));
  host.click(host.idOf("Broken chart"));
  host.click(host.idOf("Chart"));
  EXPECT_EQ(refreshes, 1);
  ASSERT_TRUE(opener.waitFor(2));
  auto opened = opener.opened();  // the two openers run at once
  std::ranges::sort(opened);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://chatgpt.com/codex/settings/usage",
                                              "https://example.org/chart"}));
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "touched"); }));
  EXPECT_TRUE(waitFor([&] { return !log.taken().empty(); }));
  EXPECT_EQ(log.taken(), std::vector<std::string>{"/bin/false failed; nothing to open"});

  // A new content: a new revision of the menu, announced, and the new label.
  std::atomic<int> layoutUpdates{0}, labels{0};
  guint subscription = 0;
  host.bus().run([&] {
    subscription = g_dbus_connection_signal_subscribe(
        host.bus().connection(), nullptr, nullptr, nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
           GVariant*, gpointer p) {
          auto* counts = static_cast<std::pair<std::atomic<int>*, std::atomic<int>*>*>(p);
          if (std::string_view(signal) == "LayoutUpdated") ++*counts->first;
          if (std::string_view(signal) == "XAyatanaNewLabel") ++*counts->second;
        },
        new std::pair(&layoutUpdates, &labels),
        [](gpointer p) {
          delete static_cast<std::pair<std::atomic<int>*, std::atomic<int>*>*>(p);
        });
  });
  host.call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, "()");  // the match rule is in
  TrayContent next = sampleContent(folder / "touched");
  next.label = "96%";
  next.menu.erase(next.menu.begin() + 1);
  tray.show(next);
  tray.show(next);  // the same again: nothing to announce
  EXPECT_TRUE(waitFor([&] { return layoutUpdates == 1 && labels == 1; }));
  auto [after, changed] = host.menu();
  EXPECT_EQ(after, revision + 1);
  EXPECT_EQ(changed.size(), lines.size() - 1);
  EXPECT_EQ(host.text("XAyatanaLabel"), "96%");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(layoutUpdates, 1);
  EXPECT_EQ(labels, 1);
  host.bus().run(
      [&] { g_dbus_connection_signal_unsubscribe(host.bus().connection(), subscription); });
}

TEST(Tray, WithoutAHostTheLogSaysSoOnceAndAHostThatComesLaterGetsTheIcon) {
  testing::TempDir runtime;
  testing::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto session = SessionBus::connect(bus.address());
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  Tray tray(**session, log.log(), {});
  tray.show(sampleContent("/nonexistent"));
  ASSERT_TRUE(waitFor([&] { return !log.taken().empty(); }));
  tray.show({});
  WatcherStandIn watcher(bus.address());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE(waitFor([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray.busName()});
  EXPECT_EQ(log.taken(), std::vector<std::string>{"no tray host on the session bus (no "
                                                  "StatusNotifierWatcher); the tray icon is not "
                                                  "shown"});
}

}  // namespace
}  // namespace tidemark
