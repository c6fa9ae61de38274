#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "widget/SystemAppearance.hpp"

namespace tidemark::widget {
namespace {

using tidemark::testing::ScopedVariable;

TEST(SystemAppearance, DarkIsTheWordDarkInAnyCapitalisation) {
  const struct {
    std::optional<std::string> style;
    bool dark;
  } cases[] = {
      {"Dark", true},    {"dark", true},        {"DARK", true}, {"dArK", true},
      {"Light", false},  {"Default", false},    {"", false},    {"dark ", false},
      {"darker", false}, {std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemAppearance::isDarkStyle(c.style), c.dark) << c.style.value_or("(no value)");
}

TEST(SystemAppearance, TheSettingIsReadAfreshOnEveryCall) {
  ScopedVariable style("TIDEMARK_INTERFACE_STYLE", "Dark");
  EXPECT_EQ(SystemAppearance::interfaceStyle(), "Dark");
  EXPECT_TRUE(SystemAppearance::isDark());
  setenv("TIDEMARK_INTERFACE_STYLE", "Light", 1);
  EXPECT_FALSE(SystemAppearance::isDark());
  setenv("TIDEMARK_INTERFACE_STYLE", "DARK", 1);
  EXPECT_TRUE(SystemAppearance::isDark());
}

}  // namespace
}  // namespace tidemark::widget

namespace tidemark::widget {
namespace {

// A session bus of its own (dbus-daemon) on which a stand-in answers for the desktop portal's
// Settings interface, which does not run here. `answer` is what Read gives for the colour
// scheme: a value for the reply's variant, or nothing for the portal's "not found" error.
class PortalStandIn {
 public:
  PortalStandIn() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFD, 0);
    daemon_ = std::make_unique<testing::Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                 "--print-address=" + std::to_string(fds[1])});
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
    if (address_.empty()) return;
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    if (!started.get()) address_.clear();
  }

  ~PortalStandIn() {
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
  }

  const std::string& address() const { return address_; }

  void answer(GVariant* value) {
    std::lock_guard lock(mutex_);
    if (answer_) g_variant_unref(answer_);
    answer_ = value ? g_variant_ref_sink(value) : nullptr;
  }

 private:
  void serve(std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' "
        "direction='out'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable table = {&PortalStandIn::onCall, nullptr, nullptr, {}};
    const bool ok =
        bus && node &&
        g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &table, this, nullptr,
                                          nullptr) > 0 &&
        [&] {
          GVariant* reply = g_dbus_connection_call_sync(
              bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
          if (reply) g_variant_unref(reply);
          return reply != nullptr;
        }();
    if (ok) loop_ = g_main_loop_new(context, FALSE);
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    if (loop_) g_main_loop_unref(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    answer(nullptr);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<PortalStandIn*>(self);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    std::lock_guard lock(portal->mutex_);
    if (std::string_view(space) != "org.freedesktop.appearance" ||
        std::string_view(key) != "color-scheme" || !portal->answer_) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "not found");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", portal->answer_));
  }

  std::unique_ptr<testing::Child> daemon_;
  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  GVariant* answer_ = nullptr;
};

TEST(SystemAppearance, ReadsThePortalsColorSchemeInOneVariantOrTwo) {
  PortalStandIn portal;
  ASSERT_FALSE(portal.address().empty()) << "no bus";
  ScopedVariable noStyle("TIDEMARK_INTERFACE_STYLE", nullptr);
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str());
  // Where the portal gives no usable answer, GNOME's key decides; here it holds its default.
  ScopedVariable memory("GSETTINGS_BACKEND", "memory");
  const struct {
    GVariant* value;
    std::optional<std::string> style;
  } cases[] = {
      {g_variant_new_variant(g_variant_new_uint32(1)), "Dark"},  // Debian 12's portal wraps twice
      {g_variant_new_uint32(1), "Dark"},
      {g_variant_new_uint32(2), "Light"},
      {g_variant_new_uint32(0), "Default"},
      {g_variant_new_string("dark"), "default"},  // not the portal's type: GNOME's key
      {nullptr, "default"},                       // the portal does not know the key
  };
  for (const auto& c : cases) {
    portal.answer(c.value);
    EXPECT_EQ(SystemAppearance::interfaceStyle(), c.style) << c.style.value_or("-");
  }
  portal.answer(g_variant_new_variant(g_variant_new_uint32(1)));
  EXPECT_TRUE(SystemAppearance::isDark());
}

}  // namespace
}  // namespace tidemark::widget
