// tidemark daemon, run as the service manager runs it: a fixture home, the local HTTPS server
// standing in for the accounts and the status pages, a private state folder, runtime folder and
// settings file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  testing::TempDir home, state, config, idle;
  // This process holds the lock; the pid in it is an idle process of the daemon's program.
  auto lock = DaemonLock::acquire(state.path());
  ASSERT_TRUE(lock);
  const std::string full = testing::builtProgram("apps/tidemark/tidemark-full").string();
  testing::Child standIn({full, "line", "--follow", "--dir", idle.path().string()});
  testing::writeFile(state / "daemon.lock", std::to_string(standIn.pid()) + "\n");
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
    bool well = doctor.out.find("ok    daemon: running (pid " + std::to_string(standIn.pid()) +
                                "), last pass at") != std::string::npos;
    EXPECT_EQ(well, c.well) << c.stateAgo << " " << c.snapshotAgo << "\n" << doctor.out;
    if (!c.well) EXPECT_NE(doctor.out.find("no pass for a while"), std::string::npos);
  }
  // The daemon's problem is stored text: it reaches the terminal in its printable form.
  ASSERT_FALSE((DaemonState{.lastPass = now, .problem = "\x1b]0;owned\x07"}.write(state.path())));
  auto doctor = testing::run(
      {tidemark, "doctor", "--home", home.path().string(), "--dir", state.path().string()},
      {{"XDG_CONFIG_HOME", config.path().string()}});
  EXPECT_NE(doctor.out.find(", problem: \uFFFD]0;owned\uFFFD: see journalctl"), std::string::npos)
      << doctor.out;
}

// A lock file names a pid; doctor calls it the daemon only when it runs the daemon's program.
// Stored texts reach the terminal in their printable form.
TEST(Daemon, DoctorNamesNoStrangerTheDaemonAndPrintsNoStoredControlCharacter) {
  testing::TempDir home, state, config;
  auto lock = DaemonLock::acquire(state.path());  // this test program is no daemon
  ASSERT_TRUE(lock);
  fs::create_directories(home / ".claude");
  Snapshot stored{.readAt = currentDate()};
  stored.accounts[Agent::claude].problem = "\x1b]0;owned\x07\x1b[2J";
  ASSERT_FALSE(SnapshotStore(state.path()).write(stored));
  testing::writeFile(config / "tidemark/tidemark.conf", "[daemon]\nnotify=\x9b\x32J\n");
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  auto doctor = testing::run(
      {tidemark, "doctor", "--home", home.path().string(), "--dir", state.path().string()},
      {{"XDG_CONFIG_HOME", (config / "").string()}});
  EXPECT_NE(doctor.out.find(
                "FIX   daemon: not running for " + state.path().string() + " (its lock names pid " +
                std::to_string(getpid()) + ", which does not run " +
                fs::canonical(testing::builtProgram("apps/tidemark/tidemark-full")).string() + ")"),
            std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("account: \uFFFD]0;owned\uFFFD\uFFFD[2J"), std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("notify takes true or false, not \"\uFFFD2J\""), std::string::npos)
      << doctor.out;
  for (char control : {'\x1b', '\x07', '\x9b'})
    EXPECT_EQ(doctor.out.find(control), std::string::npos) << doctor.out;
}

// A state folder of another user's (a shared 0777 one, or a link to one) is used by no command:
// each says so and names the owner.
TEST(Daemon, AStateFolderOfAnotherUserIsUsedByNoCommand) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  testing::TempDir home, dir;
  const fs::path theirs = dir / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();
  const std::string refusal =
      "tidemark: not using " + theirs.string() + " as the state folder: owned by user nobody (uid 65534)\n";
  const std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()}};
  for (const char* command : {"line", "daemon", "refresh"}) {
    auto refused = testing::run({tidemark, command, "--dir", theirs.string()}, env);
    EXPECT_EQ(refused.status, 1) << command;
    EXPECT_TRUE(refused.err.starts_with(refusal)) << command << ": " << refused.err;
  }
  auto status = testing::runWithInput({tidemark, "statusline", "--dir", theirs.string()},
                                      R"({"model":{"display_name":"Opus"}})", env);
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "Opus\n");
  auto doctor = testing::run({tidemark, "doctor", "--home", home.path().string(), "--dir",
                              theirs.string()},
                             env);
  EXPECT_NE(doctor.out.find("FIX   state folder: " + theirs.string() +
                            " is owned by user nobody (uid 65534): use a folder of your own"),
            std::string::npos)
      << doctor.out;
  EXPECT_TRUE(fs::is_empty(theirs));
}

// `tidemark install` run from a folder whose name systemd would read otherwise unquoted: a
// blank splits the word, "%h" is a specifier, "$HOME" a variable, ";" a second command.
TEST(Daemon, TheUnitFilePassesTheServiceManagersCheck) {
  const fs::path analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << "no systemd-analyze here";
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all);
  auto installFrom = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {"tidemark", "tidemark-full"})
      fs::create_hard_link(testing::builtProgram(std::string("apps/tidemark/") + name),
                           folder / name);
    // No systemctl on the path: no service manager is asked, the unit is written all the same.
    return testing::run({(folder / "tidemark").string(), "install"},
                        {{"HOME", dir.path().string()},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"XDG_DATA_HOME", (dir / "data").string()},
                         {"PATH", (dir / "no-programs").string()}});
  };
  const fs::path unit = dir / "config/systemd/user/tidemark.service";
  const fs::path odd = dir / "odd dir %h $HOME;x";
  auto installed = installFrom(odd);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_NE(testing::readFile(unit).find("\nExecStart=\"" + dir.path().string() +
                                         "/odd dir %%h $HOME;x/tidemark\" daemon\n"),
            std::string::npos)
      << testing::readFile(unit);
  // A user manager's check needs a runtime folder of its own; it fails on a program that is
  // not there.
  auto result = testing::run({analyze.string(), "verify", "--user", unit.string()},
                             {{"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(result.status, 0) << result.out << result.err;

  // A quote or a backslash systemd refuses in a program's path however it is written.
  fs::remove(unit);
  auto refused = installFrom(dir / "it's");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("systemd runs no program whose path holds a quote"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(unit));
}

}  // namespace
}  // namespace tidemark
