// tidemark daemon, run as the service manager runs it: a fixture home, the local HTTPS server
// standing in for the accounts and the status pages, a private state folder, runtime folder and
// settings file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>

#include "kit/companion/DaemonLock.hpp"
#include "kit/companion/DaemonState.hpp"
#include "kit/status/StatusDocument.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HttpsServer;

std::string usage(double percent) {
  return R"({"five_hour":{"utilization":)" + std::to_string(percent) +
         R"(,"resets_at":"2099-01-01T00:00:00Z"}})";
}

struct Machine {
  HttpsServer server;
  testing::TempDir home, state, config, cache, runtime, noTools;
  testing::SignIns signIns;

  Machine() {
    signIns = testing::writeSignIns(home.path(), testing::inAnHour());
    testing::writeFile(home / ".claude" / "cache" / "usage.json", usage(10));
    fs::permissions(runtime.path(), fs::perms::owner_all);
  }
  void settings(const std::string& daemon) {
    testing::writeFile(config / "tidemark" / "tidemark.conf", "[daemon]\n" + daemon);
  }
  std::map<std::string, std::string> environment() const {
    return {{"SSL_CERT_FILE", server.caFile().string()},
            {"CURL_CA_BUNDLE", ""},
            {"XDG_CACHE_HOME", cache.path().string()},
            {"XDG_RUNTIME_DIR", runtime.path().string()},
            {"XDG_CONFIG_HOME", config.path().string()},
            {"PATH", noTools.path().string()},
            {"TIDEMARK_CLAUDE_API_BASE", server.baseUrl() + "/anthropic"},
            {"TIDEMARK_CHATGPT_BASE", server.baseUrl() + "/chatgpt"},
            {"TIDEMARK_CURSOR_BASE", server.baseUrl() + "/cursor"},
            {"TIDEMARK_STATUS_CLAUDE", server.baseUrl() + "/status/claude/"},
            {"TIDEMARK_STATUS_CODEX", server.baseUrl() + "/status/codex/"},
            {"TIDEMARK_STATUS_CURSOR", server.baseUrl() + "/status/cursor/"}};
  }
  std::vector<std::string> daemonArgv() const {
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& [k, v] : environment()) argv.push_back(k + "=" + v);
    for (std::string word : {testing::builtProgram("apps/tidemark/tidemark").string(),
                             std::string("daemon"), std::string("--home"), home.path().string(),
                             std::string("--dir"), state.path().string()})
      argv.push_back(word);
    return argv;
  }
  std::optional<Snapshot> snapshot() const { return SnapshotStore(state.path()).read(); }
  // Waits up to `limit` for the snapshot to satisfy `condition`.
  template <class Condition>
  bool waitFor(Condition condition, std::chrono::milliseconds limit = 5000ms) const {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      auto s = snapshot();
      if (s && condition(*s)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

std::optional<double> claudeFiveHour(const Snapshot& s) {
  for (const auto& l : s.limitsFor(Agent::claude))
    if (l.title == "5h") return l.percentUsed;
  return std::nullopt;
}

// Sends `signal` and gives the exit status and how long the end took.
std::pair<int, Clock::duration> endWith(testing::Child& daemon, int signal) {
  auto start = Clock::now();
  kill(daemon.pid(), signal);
  int status = daemon.wait();
  return {status, Clock::now() - start};
}

// What a stopped daemon must not leave: its lock, temporaries, copies of a database.
void expectNothingLeft(const Machine& m) {
  for (const auto& folder : {m.state.path(), m.runtime.path(), m.cache.path()}) {
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
      std::string name = it->path().filename().string();
      bool allowed = name == "snapshot.json" || name == "status.json" || name == "daemon.json" ||
                     name == "history.jsonl" || name == "tidemark" || name.starts_with("status-");
      EXPECT_TRUE(allowed) << "left behind: " << it->path();
    }
  }
}

TEST(Daemon, AFileChangeReachesTheSnapshotAndASecondDaemonRefuses) {
  Machine m;
  m.settings("agents=claude\n");
  m.server.answer("/anthropic/api/oauth/usage", {500, {}, ""});
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 10; }));
  EXPECT_EQ(DaemonLock::running(m.state.path()), daemon.pid());
  // The failed fetch is in the document: when it was asked and what went wrong.
  auto first = m.snapshot();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->accounts.at(Agent::claude).problem, "no answer (500)");

  auto changed = Clock::now();
  testing::writeFile(m.home / ".claude" / "cache" / "usage.json", usage(55));
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 55; }, 3000ms));
  EXPECT_LT(Clock::now() - changed, 3s);
  // The pass appends to the history right after it replaces the snapshot.
  std::string history;
  for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    history = testing::readFile(m.state / "history.jsonl");
    if (history.find(R"("percent":55)") != std::string::npos) break;
  }
  EXPECT_NE(history.find(R"("id":"claude|5h","percent":10)"), std::string::npos) << history;
  EXPECT_NE(history.find(R"("id":"claude|5h","percent":55)"), std::string::npos) << history;

  auto env = m.environment();
  auto second = testing::run({testing::builtProgram("apps/tidemark/tidemark").string(), "daemon",
                              "--home", m.home.path().string(), "--dir", m.state.path().string()},
                             env);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("another daemon already runs for " + m.state.path().string() +
                            " (pid " + std::to_string(daemon.pid()) + ")"),
            std::string::npos)
      << second.err;

  auto [status, took] = endWith(daemon, SIGTERM);
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, 2s);
  expectNothingLeft(m);
}

TEST(Daemon, SigtermMidPassEndsAtOnceLeavingNothing) {
  Machine m;
  m.settings("agents=claude\n");
  // The account takes its time: the first pass is waiting for it when the signal comes.
  m.server.answer("/anthropic/api/oauth/usage", {200, {}, usage(80), 8000ms});
  testing::Child daemon(m.daemonArgv());
  auto until = Clock::now() + 5s;
  while (m.server.requests().empty() && Clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(m.server.requests().empty());
  auto [status, took] = endWith(daemon, SIGTERM);
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, 2s);
  expectNothingLeft(m);
}

TEST(Daemon, TooOftenDoublesTheWaitBetweenAsks) {
  Machine m;
  m.settings("agents=claude\naccount-interval=1\n");
  std::mutex mutex;
  std::vector<Clock::time_point> asked;
  m.server.handle("/anthropic/api/oauth/usage", [&](const testing::ReceivedRequest&) {
    std::lock_guard lock(mutex);
    asked.push_back(Clock::now());
    return testing::ServerAnswer{429, {}, ""};
  });
  testing::Child daemon(m.daemonArgv());
  std::this_thread::sleep_for(7500ms);
  endWith(daemon, SIGTERM);
  std::lock_guard lock(mutex);
  // Asked at start, after 2 s (twice the interval), then after 4 s more.
  ASSERT_EQ(asked.size(), 3u);
  double first = std::chrono::duration<double>(asked[1] - asked[0]).count();
  double second = std::chrono::duration<double>(asked[2] - asked[1]).count();
  EXPECT_NEAR(first, 2, 0.5);
  EXPECT_NEAR(second, 4, 0.5);
}

TEST(Daemon, TheFresherSourceWinsAndAFailedFetchKeepsTheLastGoodWindows) {
  Machine m;
  m.settings("agents=claude\naccount-interval=1\n");
  std::atomic<int> asks = 0;
  m.server.handle("/anthropic/api/oauth/usage", [&](const testing::ReceivedRequest&) {
    // A good answer first, then the account fails.
    return ++asks == 1 ? testing::ServerAnswer{200, {}, usage(80)}
                       : testing::ServerAnswer{503, {}, ""};
  });
  testing::Child daemon(m.daemonArgv());
  // The account's reading is newer than the files: it wins.
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 80; }));
  // Failed asks since then keep its windows, and the document says what went wrong.
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) {
    return s.accounts.contains(Agent::claude) &&
           s.accounts.at(Agent::claude).problem == "no answer (503)";
  }));
  EXPECT_EQ(claudeFiveHour(*m.snapshot()), 80);
  // Files written after the last good reading win over it.
  testing::writeFile(m.home / ".claude" / "cache" / "usage.json", usage(30));
  EXPECT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 30; }, 3000ms));
  endWith(daemon, SIGTERM);
}

TEST(Daemon, CursorsAccountIsAskedWithTheSignInOfThePassesCopy) {
  Machine m;
  m.settings("agents=cursor\naccount-interval=1\n");
  std::atomic<int> asks = 0;
  std::vector<std::string> cookies;
  std::mutex mutex;
  m.server.handle("/cursor/api/usage-summary", [&](const testing::ReceivedRequest& r) {
    std::lock_guard lock(mutex);
    ++asks;
    cookies.push_back(r.header("Cookie").value_or("none"));
    return testing::ServerAnswer{200,
                                 {},
                                 R"({"billingCycleEnd":"2099-07-01T00:00:00Z",)"
                                 R"("individualUsage":{"plan":{"totalPercentUsed":63}}})"};
  });
  // Every copy of the database is made in a folder of its own under the runtime folder.
  fs::path copies = m.runtime / "tidemark";
  fs::create_directory(copies);
  fs::permissions(copies, fs::perms::owner_all, fs::perm_options::replace);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, copies.c_str(), IN_CREATE), 0);
  testing::Child daemon(m.daemonArgv());
  for (auto until = Clock::now() + 6s; asks < 4 && Clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  endWith(daemon, SIGTERM);
  int made = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->len > 0 && std::string_view(event->name).starts_with("copy-")) ++made;
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  ASSERT_GE(asks, 4);
  // The database never changed: the first pass's copy served every ask.
  EXPECT_EQ(made, 1);
  std::lock_guard lock(mutex);
  for (const std::string& cookie : cookies) EXPECT_EQ(cookie, m.signIns.cursorCookie);
  expectNothingLeft(m);
}

// With a daemon running, `tidemark refresh` asks it for a pass and waits for its document. The
// daemon's document holds only what it reads, and a document another writer put in its place is
// its base: nothing older is written back over it.
TEST(Daemon, RefreshAsksTheDaemonWhichTakesAReplacedDocumentAsItsBase) {
  Machine m;
  m.settings("agents=claude;codex\naccount-interval=1h\n");
  m.server.answer("/anthropic/api/oauth/usage", {200, {}, usage(80)});
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 80; }));
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  const std::string dir = m.state.path().string();
  auto refresh = [&] { return testing::run({tidemark, "refresh", "--dir", dir}, m.environment()); };

  // The sample: every agent's windows and busy conversations.
  ASSERT_EQ(testing::run({tidemark, "sample", "--dir", dir}, m.environment()).status, 0);
  // The daemon knows it for the sample (a preview it takes no reading from) as it reads it back.
  auto sample = m.snapshot();
  ASSERT_TRUE(sample);
  EXPECT_EQ(*sample, Snapshot::sample(sample->readAt));
  const Date before = dateFromSeconds(std::floor(secondsSince1970(currentDate())));
  auto asked = refresh();
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_TRUE(asked.out.starts_with("asked the running daemon (pid " +
                                    std::to_string(daemon.pid()) + ") for a pass\n"))
      << asked.out;
  EXPECT_NE(asked.out.find("Claude: 1 window, 0 conversations\n"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("the daemon wrote the snapshot to " + dir + "/snapshot.json\n"),
            std::string::npos)
      << asked.out;
  // Waited for: the document on disk is the daemon's pass after the ask.
  auto s = m.snapshot();
  ASSERT_TRUE(s);
  EXPECT_GE(s->readAt, before);
  EXPECT_EQ(claudeFiveHour(*s), 80);
  EXPECT_EQ(s->limits.size(), 1u);        // no sample window of Claude, Codex or Cursor
  EXPECT_TRUE(s->conversations.empty());  // and none of its conversations
  EXPECT_FALSE(s->identities.contains(Agent::cursor));

  // Another writer's later reading of Claude's account: the daemon keeps it, not its own older
  // one.
  Snapshot replaced = *s;
  replaced.readAt = currentDate();
  replaced.limits[0].percentUsed = 33;
  replaced.accounts[Agent::claude] = {.fetchedAt = currentDate()};
  ASSERT_FALSE(SnapshotStore(m.state.path()).write(replaced));
  ASSERT_EQ(refresh().status, 0);
  EXPECT_EQ(claudeFiveHour(*m.snapshot()), 33);
  endWith(daemon, SIGTERM);
}

// An account's status survives a restart (daemon.json keeps it), so doctor tells the problem
// and never asks to start the running daemon; a sign-in made while no daemon ran is asked at
// the next start rather than after the hour that waits for one.
TEST(Daemon, AccountStatusesSurviveARestartAndASignInMadeMeanwhileIsAskedAtOnce) {
  Machine m;
  m.settings("agents=claude\n");
  std::atomic<int> asks = 0;
  m.server.handle("/anthropic/api/oauth/usage", [&](const testing::ReceivedRequest&) {
    ++asks;
    return testing::ServerAnswer{200, {}, usage(70)};
  });
  const fs::path signIn = m.home / ".claude" / ".credentials.json";
  const std::string credentials = testing::readFile(signIn);
  fs::remove(signIn);
  auto notSignedIn = [](const Snapshot& s) {
    return s.accounts.contains(Agent::claude) &&
           s.accounts.at(Agent::claude).problem == "not signed in";
  };
  {
    testing::Child daemon(m.daemonArgv());
    ASSERT_TRUE(m.waitFor(notSignedIn));
    endWith(daemon, SIGTERM);
  }
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  {
    fs::remove(m.state / "snapshot.json");  // the status comes back from daemon.json alone
    testing::Child daemon(m.daemonArgv());
    ASSERT_TRUE(m.waitFor(notSignedIn));
    auto doctor = testing::run({tidemark, "doctor", "--home", m.home.path().string(), "--dir",
                                m.state.path().string()},
                               m.environment());
    EXPECT_NE(doctor.out.find("FIX   Claude: found, account: not signed in: open Claude and sign "
                              "in again\n"),
              std::string::npos)
        << doctor.out;
    EXPECT_NE(doctor.out.find("ok    daemon: running (pid " + std::to_string(daemon.pid())),
              std::string::npos)
        << doctor.out;
    EXPECT_EQ(doctor.out.find("start the daemon"), std::string::npos) << doctor.out;
    endWith(daemon, SIGTERM);
  }
  EXPECT_EQ(asks, 0);
  testing::writeFile(signIn, credentials);  // signed in while no daemon runs
  testing::Child daemon(m.daemonArgv());
  EXPECT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 70; }));
  EXPECT_EQ(asks, 1);
  endWith(daemon, SIGTERM);
}

TEST(Daemon, StatusCachedPrintsWhatTheDaemonWrote) {
  testing::TempDir state;
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  auto missing = testing::run({tidemark, "status", "--cached", "--dir", state.path().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no status.json in " + state.path().string()), std::string::npos)
      << missing.err;
  Date now = currentDate();
  StatusDocument document{.written = now, .statuses = ServiceStatus::sampleAll(now)};
  document.statuses.erase(Agent::cursor);
  ASSERT_FALSE(document.write(state.path()));
  auto shown = testing::run({tidemark, "status", "--cached", "--agents", "claude,cursor", "--dir",
                             state.path().string()});
  EXPECT_EQ(shown.status, 1);  // Cursor has no status in the document
  EXPECT_TRUE(shown.out.starts_with("Claude: ")) << shown.out;
  EXPECT_NE(shown.err.find("Cursor: no status in"), std::string::npos) << shown.err;
}

// An idle daemon rewrites only its snapshot every few minutes, so doctor takes the later of the
// state's last pass and the snapshot's reading time as its sign of life.
TEST(Daemon, DoctorTakesTheLaterOfTheStateAndTheSnapshotAsTheLastPass) {
  testing::TempDir home, state, config;
  auto lock = DaemonLock::acquire(state.path());  // this process stands in for the daemon
  ASSERT_TRUE(lock);
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  const Date now = currentDate();
  struct Case {
    double stateAgo, snapshotAgo;
    bool well;
  } cases[] = {{1800, 120, true}, {120, 1800, true}, {1800, 900, false}};
  for (const auto& c : cases) {
    ASSERT_FALSE(DaemonState{.lastPass = now - Seconds(c.stateAgo)}.write(state.path()));
    ASSERT_FALSE(SnapshotStore(state.path()).write(Snapshot{.readAt = now - Seconds(c.snapshotAgo)}));
    auto doctor = testing::run({tidemark, "doctor", "--home", home.path().string(), "--dir",
                                state.path().string()},
                               {{"XDG_CONFIG_HOME", config.path().string()}});
    bool well = doctor.out.find("ok    daemon: running (pid " + std::to_string(getpid()) +
                                "), last pass at") != std::string::npos;
    EXPECT_EQ(well, c.well) << c.stateAgo << " " << c.snapshotAgo << "\n" << doctor.out;
    if (!c.well) {
      EXPECT_NE(doctor.out.find("no pass for a while"), std::string::npos);
    }
  }
}

TEST(Daemon, TheUnitFilePassesTheServiceManagersCheck) {
  const fs::path analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << "no systemd-analyze here";
  testing::TempDir dir;
  // The unit as `tidemark install` writes it names this build's program.
  auto text = testing::readFile(testing::sourceDir() / "dist" / "tidemark.service");
  auto at = text.find("ExecStart=/usr/bin/tidemark");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 10, 17, testing::builtProgram("apps/tidemark/tidemark").string());
  testing::writeFile(dir / "unit" / "tidemark.service", text);
  fs::permissions(dir.path(), fs::perms::owner_all);
  // A user manager's check needs a runtime folder of its own.
  auto result = testing::run(
      {analyze.string(), "verify", "--user", (dir / "unit" / "tidemark.service").string()},
      {{"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace tidemark
