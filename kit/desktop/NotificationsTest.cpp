#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kit/desktop/Notifications.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/desktop/LogLines.hpp"
#include "tests/desktop/NotificationStandIn.hpp"
#include "tests/desktop/PageOpener.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::NotificationStandIn;
using testing::PrivateBus;

const Date t0 = *ISODate::parse("2026-12-21T12:00:00Z");

UsageLimit weekly(double percent) {
  return {.agent = Agent::codex,
          .title = "Weekly",
          .percentUsed = percent,
          .resetsAt = t0 + Seconds(3 * 86400 + 23 * 3600 + 1000),
          .windowLength = 7 * 86400.0};
}

// Every notification asked for so far has reached the service: the bus's thread has sent the
// posted calls, and a call made after them is answered after them.
void settle(SessionBus& bus) {
  bus.run([] {});
  Notifications::serverInformation(bus);
}

template <class Done>
bool waitFor(Done&& done) {
  for (int i = 0; i < 500 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(Notifications, EachAlertOfThePassesReachesTheServiceOnceItsBodyAsMarkup) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  NotificationStandIn standIn(bus.address());
  ASSERT_TRUE(standIn.ok());
  auto session = SessionBus::connect(bus.address());
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  Notifications notifications(**session, log.log());

  // Five passes, a minute apart: the window climbs past 80 and 95, the service goes down.
  const double percents[] = {50, 82, 90, 96, 97};
  AlertState state;
  for (int i = 0; i < 5; ++i) {
    std::map<Agent, ServiceState> services = {{Agent::codex, {.isDown = i >= 2}}};
    auto d = Alerts::decide(state, {weekly(percents[i])}, services, Alerts::defaultLevels,
                            t0 + Seconds(60 * i));
    for (const auto& alert : d.alerts) notifications.notify(alert);
    state = d.state;
  }
  settle(**session);

  auto shown = standIn.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].appName, "Tidemark");
  EXPECT_EQ(shown[0].summary, "Codex · Weekly at 82%");
  EXPECT_EQ(shown[0].urgency, 1);
  EXPECT_EQ(shown[0].body, "resets in 3d 23h");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Open usage page"}));
  EXPECT_EQ(shown[1].summary, "Codex · service down");
  EXPECT_EQ(shown[1].actions, (std::vector<std::string>{"default", "Open status page"}));
  EXPECT_EQ(shown[1].urgency, 1);
  // The last of the levels is told with critical urgency.
  EXPECT_EQ(shown[2].summary, "Codex · Weekly at 96%");
  EXPECT_EQ(shown[2].urgency, 2);
  EXPECT_EQ(log.taken(), std::vector<std::string>{});
  EXPECT_EQ(Notifications::serverInformation(**session), "stand-in · Tidemark tests");

  // The body is markup to the service (the summary is not): a status page's text arrives
  // escaped, to be shown as written.
  notifications.notify({.kind = Alert::Kind::wentDown,
                        .agent = Agent::claude,
                        .summary = "Claude <b>down</b> & out",
                        .body = "<i>Elevated errors</i> & <a href=\"x\">more</a>"});
  settle(**session);
  ASSERT_TRUE(Notifications::showNow(**session, "a & b", "1 < 2 > 0"));
  shown = standIn.shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3].summary, "Claude <b>down</b> & out");
  EXPECT_EQ(shown[3].body,
            "&lt;i&gt;Elevated errors&lt;/i&gt; &amp; &lt;a href=\"x\"&gt;more&lt;/a&gt;");
  EXPECT_EQ(shown[4].summary, "a & b");
  EXPECT_EQ(shown[4].body, "1 &lt; 2 &gt; 0");
}

TEST(Notifications, TheDefaultActionOpensThePageWithTheDesktopsHandler) {
  testing::PageOpener opener;
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::ScopedVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());

  NotificationStandIn standIn(bus.address());
  ASSERT_TRUE(standIn.ok());
  auto session = SessionBus::connect();
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  Notifications notifications(**session, log.log());
  auto d = Alerts::decide({}, {weekly(81)}, {}, Alerts::defaultLevels, t0);
  ASSERT_EQ(d.alerts.size(), 1u);
  notifications.notify(d.alerts[0]);
  settle(**session);
  ASSERT_EQ(standIn.shown().size(), 1u);

  standIn.invoke(standIn.shown()[0].id + 100, "default");  // another program's notification
  standIn.invoke(standIn.shown()[0].id, "default");
  ASSERT_TRUE(opener.waitFor(1));
  EXPECT_EQ(opener.opened(), std::vector<std::string>{std::string(info(Agent::codex).usagePage)});
  EXPECT_EQ(log.taken(), std::vector<std::string>{});
}

TEST(Notifications, APictureGoesAsTheImageHintInRGBA) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  NotificationStandIn standIn(bus.address());
  ASSERT_TRUE(standIn.ok());
  auto session = SessionBus::connect(bus.address());
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  Notifications notifications(**session, log.log());
  const Alert alert{.summary = "Codex · Weekly at 82%", .url = "https://127.0.0.1/usage"};
  notifications.notify(alert, {.width = 2, .height = 1, .argb = {0x80FF2010, 0xFF0000FF}});
  notifications.notify(alert);
  settle(**session);
  const auto shown = standIn.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].imageWidth, 2);
  EXPECT_EQ(shown[0].imageHeight, 1);
  EXPECT_EQ(shown[0].imageBytes, (std::vector<guint8>{0xFF, 0x20, 0x10, 0x80, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(shown[1].imageWidth, 0) << "an image without a picture";
}

// GIO knows no handler for the page (here: plain http, which the test's desktop leaves out),
// as on a desktop whose browser is known only as x-www-browser: xdg-open opens it.
TEST(Notifications, WhereGIOCannotOpenThePageXdgOpenDoes) {
  testing::PageOpener gio;  // https only
  testing::TempDir tmp;
  testing::writeFile(tmp / "bin/xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tmp / "opened").string() + "'\n");
  std::filesystem::permissions(tmp / "bin/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = (tmp / "bin").string() + ":" + getenv("PATH");
  testing::ScopedVariable searched("PATH", path.c_str());
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  NotificationStandIn standIn(bus.address());
  ASSERT_TRUE(standIn.ok());
  auto session = SessionBus::connect(bus.address());
  ASSERT_TRUE(session) << session.error();
  testing::LogLines log;
  Notifications notifications(**session, log.log());
  notifications.notify({.summary = "Codex · Weekly at 82%", .url = "http://127.0.0.1/usage"});
  settle(**session);
  ASSERT_EQ(standIn.shown().size(), 1u);
  standIn.invoke(standIn.shown()[0].id, "default");
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(tmp / "opened"); }))
      << "xdg-open was not run";
  EXPECT_TRUE(waitFor([&] {
    return testing::readFile(tmp / "opened") == "http://127.0.0.1/usage\n";
  })) << testing::readFile(tmp / "opened");
  EXPECT_EQ(log.taken(), std::vector<std::string>{});
  EXPECT_EQ(gio.opened(), std::vector<std::string>{});
}

// No service on the bus, and one installed that cannot start (dunst with no display to draw
// on): either is said once, not at every notification.
TEST(Notifications, WithoutAServiceTheLogSaysSoOnce) {
  testing::TempDir services;
  testing::writeFile(services / "org.freedesktop.Notifications.service",
                     "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
  struct Case {
    std::filesystem::path serviceFolder;
    std::string said;
  };
  for (const Case& c : {
           Case{{}, "no notification service on the session bus; notifications are not shown"},
           Case{services.path(),
                "the notification service could not be started; notifications are not shown"},
       }) {
    SCOPED_TRACE(c.said);
    PrivateBus bus(c.serviceFolder);
    ASSERT_FALSE(bus.address().empty());
    auto session = SessionBus::connect(bus.address());
    ASSERT_TRUE(session) << session.error();
    testing::LogLines log;
    Notifications notifications(**session, log.log());
    auto d = Alerts::decide({}, {weekly(96)}, {{Agent::claude, {.isDown = true}}},
                            Alerts::defaultLevels, t0);
    ASSERT_EQ(d.alerts.size(), 2u);
    for (int i = 0; i < 3; ++i)
      for (const auto& alert : d.alerts) notifications.notify(alert);
    ASSERT_TRUE(waitFor([&] { return !log.taken().empty(); }));
    settle(**session);
    session->get()->run([] {});
    std::vector<std::string> said = log.taken();
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with(c.said.substr(0, c.said.find(';')))) << said[0];
    EXPECT_TRUE(said[0].ends_with("; notifications are not shown")) << said[0];
    EXPECT_EQ(Notifications::serverInformation(**session), std::nullopt);
  }
}

TEST(SessionBus, WithoutABusTheProblemIsNamed) {
  auto session = SessionBus::connect("unix:path=/nonexistent/bus");
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().starts_with("no session bus: ")) << session.error();
}

}  // namespace
}  // namespace tidemark
