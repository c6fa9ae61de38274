// tidemark daemon, run as the service manager runs it: a fixture home, the local HTTPS server
// standing in for the accounts and the status pages, a private state folder, runtime folder and
// settings file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "kit/companion/DaemonLock.hpp"
#include "kit/companion/DaemonState.hpp"
#include "kit/companion/SyncedFolder.hpp"
#include "kit/status/StatusDocument.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/StatusSites.hpp"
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
    std::map<std::string, std::string> env = {
        {"SSL_CERT_FILE", server.caFile().string()},
        {"CURL_CA_BUNDLE", ""},
        {"XDG_CACHE_HOME", cache.path().string()},
        {"XDG_RUNTIME_DIR", runtime.path().string()},
        {"XDG_CONFIG_HOME", config.path().string()},
        {"PATH", noTools.path().string()},
        {"TIDEMARK_CLAUDE_API_BASE", server.baseUrl() + "/anthropic"},
        {"TIDEMARK_CHATGPT_BASE", server.baseUrl() + "/chatgpt"},
        {"TIDEMARK_CURSOR_BASE", server.baseUrl() + "/cursor"},
        {"TIDEMARK_GEMINI_BASE", server.baseUrl() + "/gemini"}};
    env.merge(testing::statusSitesUnder(server.baseUrl() + "/status/"));
    return env;
  }
  std::vector<std::string> daemonArgv() const {
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& [k, v] : environment()) argv.push_back(k + "=" + v);
    for (std::string word :
         {testing::builtProgram("apps/tidemark/tidemark").string(), std::string("daemon"),
          std::string("--home"), home.path().string(), std::string("--dir"), state.path().string()})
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

// A conversation whose agent ends leaves the document at once, not at the next timed pass: no
// file tells of that end, the daemon follows the process itself.
TEST(Daemon, AConversationWhoseProcessEndsLeavesTheDocumentWithinSeconds) {
  Machine m;
  m.settings("agents=claude\n");
  m.server.answer("/anthropic/api/oauth/usage", {500, {}, ""});
  testing::Child agent({"/bin/sleep", "600"});
  testing::writeFile(m.home / ".claude" / "sessions" / (std::to_string(agent.pid()) + ".json"),
                     R"({"pid":)" + std::to_string(agent.pid()) +
                         R"(,"sessionId":"s1","cwd":"/home/me/dev/p","status":"busy"})");
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return s.conversations.size() == 1; }));

  auto ended = Clock::now();
  kill(agent.pid(), SIGKILL);
  agent.wait();
  EXPECT_TRUE(m.waitFor([](const Snapshot& s) { return s.conversations.empty(); }, 10000ms));
  EXPECT_LT(Clock::now() - ended, 10s);
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
}

// The daemon follows what the readers read, beyond the agents' folders: Claude Code's account
// file beside its folder, written after the start, names the account within seconds.
TEST(Daemon, FollowsTheAccountFileBesideClaudesFolder) {
  Machine m;
  m.settings("agents=claude\n");
  m.server.answer("/anthropic/api/oauth/usage", {500, {}, ""});
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 10; }));
  testing::writeFile(m.home / ".claude.json",
                     R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
  EXPECT_TRUE(m.waitFor(
      [](const Snapshot& s) {
        auto identity = s.identities.find(Agent::claude);
        return identity != s.identities.end() && identity->second.email == "me@example.com";
      },
      3000ms));
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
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

// A wait of decades in daemon.json (from an older version, or a Retry-After of 999999999) holds
// no longer than a day: a restart asks, and the answer's own Retry-After is kept to a day.
TEST(Daemon, NoStoredWaitOutlastsADay) {
  Machine m;
  m.settings("agents=claude\n");
  const Date now = currentDate();
  DaemonState stored;
  stored.accounts[Agent::claude] = {.lastAsk = now - std::chrono::days(2),
                                    .nextAsk = *ISODate::parse("2058-09-01T00:00:00Z"),
                                    .wait = Seconds(999999999)};
  ASSERT_FALSE(stored.write(m.state.path()));
  m.server.answer("/anthropic/api/oauth/usage", {429, {{"Retry-After", "999999999"}}, ""});
  testing::Child daemon(m.daemonArgv());
  // The status page's requests go to the same server: only the account's count.
  auto asks = [&] {
    auto all = m.server.requests();
    return std::count_if(all.begin(), all.end(), [](const testing::ReceivedRequest& r) {
      return r.path() == "/anthropic/api/oauth/usage";
    });
  };
  for (auto until = Clock::now() + 5s; asks() == 0 && Clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(asks(), 1);
  std::optional<Date> next;
  for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    auto plans = DaemonState::read(m.state.path()).accounts;
    // daemon.json keeps whole seconds.
    if (plans.contains(Agent::claude) && plans.at(Agent::claude).lastAsk >= now - 1s) {
      next = plans.at(Agent::claude).nextAsk;
      break;
    }
  }
  ASSERT_TRUE(next);
  EXPECT_LE(*next, currentDate() + std::chrono::hours(24));
  EXPECT_GE(*next, now + std::chrono::hours(23));
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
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

// A further home of Claude Code (a CLAUDE_CONFIG_DIR of its own): its sign-in, its account file
// and its usage file, as Claude Code keeps them there.
void claudeHome(const fs::path& folder, const std::string& token, const std::string& account,
                double percent) {
  testing::writeFile(folder / ".credentials.json",
                     R"({"claudeAiOauth":{"accessToken":")" + token +
                         R"(","expiresAt":4102444800000,"subscriptionType":"pro"}})");
  testing::writeFile(folder / ".claude.json", R"({"oauthAccount":)" + account + "}");
  testing::writeFile(folder / "cache" / "usage.json", usage(percent));
}

// Each window's id and percent, in the document's order.
std::vector<std::string> claudeWindows(const Snapshot& s) {
  std::vector<std::string> out;
  for (const auto& l : s.limitsFor(Agent::claude))
    out.push_back(l.id() + " " + std::to_string(static_cast<int>(l.percentUsed)) +
                  (l.accountLabel ? " " + *l.accountLabel : ""));
  return out;
}

TEST(Daemon, TwoAccountsInThreeHomesEachAskedOnceAndShownOnce) {
  Machine m;
  const std::string personal = R"({"emailAddress":"me@example.com","accountUuid":"u-1"})";
  testing::writeFile(m.home / ".claude.json", R"({"oauthAccount":)" + personal + "}");
  claudeHome(m.home / ".claude-work", "work-token", R"({"emailAddress":"me@work.example"})", 20);
  // A second home signed in to the personal account (no e-mail kept there, the same id).
  claudeHome(m.home / "copy" / ".claude", "copy-token", R"({"accountUuid":"u-1"})", 55);
  m.settings(
      "agents=claude\n[accounts]\n"
      "claude=~/.claude;~/.claude-work label=work;~/copy/.claude\n");
  std::mutex mutex;
  std::map<std::string, int> asks;
  m.server.handle("/anthropic/api/oauth/usage", [&](const testing::ReceivedRequest& r) {
    std::string token = r.header("Authorization").value_or("").substr(7);
    std::lock_guard lock(mutex);
    ++asks[token];
    return testing::ServerAnswer{200, {}, usage(token == "work-token" ? 70 : 40)};
  });
  testing::Child daemon(m.daemonArgv());
  // Each account's windows once, the account's answers being newer than the files.
  const std::vector<std::string> both = {"claude:me@example.com|5h 40",
                                         "claude:me@work.example|5h 70 work"};
  ASSERT_TRUE(m.waitFor([&](const Snapshot& s) { return claudeWindows(s) == both; }))
      << ::testing::PrintToString(claudeWindows(*m.snapshot()));
  // The personal account's other home wins once its files are the fresher source.
  testing::writeFile(m.home / "copy" / ".claude" / "cache" / "usage.json", usage(90));
  EXPECT_TRUE(m.waitFor([](const Snapshot& s) {
    return claudeWindows(s) == std::vector<std::string>{"claude:me@example.com|5h 90",
                                                        "claude:me@work.example|5h 70 work"};
  })) << ::testing::PrintToString(claudeWindows(*m.snapshot()));
  // The work home's schedule is its own, kept across restarts beside the first home's.
  ASSERT_TRUE(testing::eventually(
      [&] { return DaemonState::read(m.state.path()).homes.contains(m.home / ".claude-work"); }));
  // doctor tells each further home's account apart.
  auto doctor = testing::run({testing::builtProgram("apps/tidemark/tidemark").string(), "doctor",
                              "--home", m.home.path().string(), "--dir", m.state.path().string()},
                             m.environment());
  EXPECT_NE(doctor.out.find("ok    Claude (~/.claude-work): signed in\n"), std::string::npos)
      << doctor.out;
  endWith(daemon, SIGTERM);
  std::lock_guard lock(mutex);
  EXPECT_GE(asks["sk-ant-oat01-claude-secret"], 1);
  EXPECT_GE(asks["work-token"], 1);
  // The home of an account asked already is never asked again.
  EXPECT_EQ(asks["copy-token"], 0);
}

// A second account whose ask fails is in the daemon's document beside its windows, and the line
// marks that account's window, not the first's.
TEST(Daemon, ASecondAccountsFailureIsBesideItAndMarksItsOwnWindow) {
  Machine m;
  testing::writeFile(m.home / ".claude.json",
                     R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
  claudeHome(m.home / ".claude-work", "work-token", R"({"emailAddress":"me@work.example"})", 20);
  m.settings("agents=claude\n[accounts]\nclaude=~/.claude;~/.claude-work label=work\n");
  m.server.handle("/anthropic/api/oauth/usage", [](const testing::ReceivedRequest& r) {
    return r.header("Authorization") == "Bearer work-token"
               ? testing::ServerAnswer{401, {}, "{}"}
               : testing::ServerAnswer{200, {}, usage(40)};
  });
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) {
    return s.furtherAccounts.contains(Agent::claude);
  })) << ::testing::PrintToString(*m.snapshot());
  Snapshot s = *m.snapshot();
  EXPECT_EQ(claudeWindows(s), (std::vector<std::string>{"claude:me@example.com|5h 40",
                                                        "claude:me@work.example|5h 20 work"}));
  ASSERT_EQ(s.furtherAccounts.at(Agent::claude).size(), 1u);
  AccountStatus work = s.furtherAccounts.at(Agent::claude).front();
  EXPECT_TRUE(work.fetchedAt.has_value());
  work.fetchedAt.reset();
  EXPECT_EQ(work, (AccountStatus{.problem = "sign in to the agent again",
                                 .account = "me@work.example",
                                 .accountLabel = "work"}));
  EXPECT_EQ(s.accounts.at(Agent::claude).problem, std::nullopt);
  auto line = testing::run({testing::builtProgram("apps/tidemark/tidemark").string(), "line",
                            "--dir", m.state.path().string()},
                           m.environment());
  EXPECT_TRUE(line.out.starts_with("Claude me@example.com 40% ")) << line.out;
  EXPECT_NE(line.out.find(" \u00b7 Claude work 20% "), std::string::npos) << line.out;
  EXPECT_TRUE(line.out.ends_with(" (account)\n")) << line.out;
  EXPECT_EQ(line.out.find("(account)"), line.out.rfind("(account)")) << line.out;
  endWith(daemon, SIGTERM);
}

// After a restart the stored document is the base, but the windows another machine gave are that
// machine's: once it is gone they are not shown as this machine's account's.
TEST(Daemon, AfterARestartAnotherMachinesWindowsAreNotTakenAsThisOnesAccount) {
  Machine m;
  testing::TempDir sync;
  m.settings("agents=claude\n[remote]\ngather=" + sync.path().string() + "\n");
  m.server.answer("/anthropic/api/oauth/usage", {200, {}, usage(40)});
  // This machine's files were written an hour ago: an account window read since is fresher.
  auto hourAgo = fs::file_time_type::clock::now() - 1h;
  for (const auto& entry : fs::recursive_directory_iterator(m.home / ".claude"))
    fs::last_write_time(entry.path(), hourAgo);
  // The other machine's files of the same account are the freshest source.
  Snapshot other{.limits = {{.agent = Agent::claude,
                             .title = "5h",
                             .percentUsed = 90,
                             .resetsAt = *ISODate::parse("2099-01-01T00:00:00Z")}},
                 .lastWritten = {{Agent::claude, currentDate() + Seconds(3600)}},
                 .readAt = currentDate()};
  ASSERT_FALSE(SyncedFolder::publish(sync.path(), other, "other-machine", "lab-7"));
  {
    testing::Child daemon(m.daemonArgv());
    ASSERT_TRUE(m.waitFor([](const Snapshot& s) {
      auto claude = s.limitsFor(Agent::claude);
      return claude.size() == 1 && claude[0].percentUsed == 90 && claude[0].host == "lab-7";
    })) << ::testing::PrintToString(*m.snapshot());
    endWith(daemon, SIGTERM);
  }
  fs::remove(sync / "other-machine.json");
  testing::Child daemon(m.daemonArgv());
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return !s.hosts.contains("lab-7"); }));
  // This machine's files, until its account is asked again.
  EXPECT_EQ(claudeFiveHour(*m.snapshot()), 10) << ::testing::PrintToString(*m.snapshot());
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

// The hex signal mask of `field` ("SigBlk") in /proc/PID/status; absent once it has ended.
std::optional<std::uint64_t> signalMask(pid_t pid, std::string_view field) {
  std::string status;
  try {
    status = testing::readFile("/proc/" + std::to_string(pid) + "/status");
  } catch (...) {
    return std::nullopt;
  }
  auto at = status.find(std::string(field) + ":\t");
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

// Waits until our own code runs in the daemon's process: the front or tidemark-full has
// blocked the daemon's signals, or tidemark-full has been started (the exec from the front is
// done). What comes before that (the loader of the first program) runs no code of ours.
bool waitForOurCode(pid_t pid) {
  const std::uint64_t held = 1ull << (SIGTERM - 1) | 1ull << (SIGUSR1 - 1);
  const fs::path full = fs::weakly_canonical(testing::builtProgram("apps/tidemark/tidemark-full"));
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    auto blocked = signalMask(pid, "SigBlk");
    if (!blocked) return false;
    std::error_code error;
    if ((*blocked & held) == held ||
        fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == full)
      return true;
  }
  return false;
}

// From the daemon's first moments on: SIGUSR1 and SIGHUP never end it, SIGTERM ends it as the
// stop it is (exit status 0, nothing left behind).
TEST(Daemon, SignalsFromItsFirstMomentsOnAreTakenAsTheDaemonsOwn) {
  {
    Machine m;
    m.settings("agents=claude\n");
    m.server.answer("/anthropic/api/oauth/usage", {200, {}, usage(20)});
    testing::Child daemon(m.daemonArgv());
    ASSERT_TRUE(waitForOurCode(daemon.pid()));
    // A stream of both, through the start-up and the first pass.
    int sent = 0;
    for (auto until = Clock::now() + 1500ms; Clock::now() < until; ++sent) {
      kill(daemon.pid(), sent % 2 ? SIGHUP : SIGUSR1);
      std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(kill(daemon.pid(), 0), 0);
    EXPECT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s).has_value(); }))
        << "after " << sent << " signals";
    auto [status, took] = endWith(daemon, SIGTERM);
    EXPECT_EQ(status, 0) << "after " << sent << " signals";
  }
  for (int signal : {SIGTERM, SIGINT}) {
    Machine m;
    m.settings("agents=claude\n");
    testing::Child daemon(m.daemonArgv());
    ASSERT_TRUE(waitForOurCode(daemon.pid()));
    auto [status, took] = endWith(daemon, signal);
    EXPECT_EQ(status, 0) << strsignal(signal);
    EXPECT_LT(took, 5s);
    expectNothingLeft(m);
  }
}

// The daemon holds the sign-ins: it is not dumpable, which the kernel shows by giving the files
// of its /proc folder to root. Run as a user other than root, where that can be seen.
TEST(Daemon, IsNotDumpable) {
  Machine m;
  m.settings("agents=claude\n");
  std::vector<std::string> argv = m.daemonArgv();
  uid_t user = getuid();
  if (user == 0) {
    user = 65534;  // nobody: given the test's folders
    for (const auto* dir : {&m.home, &m.state, &m.config, &m.cache, &m.runtime}) {
      ASSERT_EQ(chown(dir->path().c_str(), user, user), 0);
      for (const auto& entry : fs::recursive_directory_iterator(dir->path()))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
    }
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  testing::Child daemon(argv);
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s).has_value(); }));
  struct stat file {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(daemon.pid()) + "/status").c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, 0u) << "a dumpable process's /proc files are its user's";
  auto status = testing::readFile("/proc/" + std::to_string(daemon.pid()) + "/status");
  EXPECT_NE(status.find("Uid:\t" + std::to_string(user)), std::string::npos) << status;
  // Its user's other programs cannot look at its executable any more, and still know it.
  std::vector<std::string> doctor = argv;
  doctor.erase(std::find(doctor.begin(), doctor.end(), "daemon"));
  doctor.insert(std::find(doctor.begin(), doctor.end(), "--home"), "doctor");
  auto found = testing::run(doctor);
  EXPECT_NE(found.out.find("daemon: running (pid " + std::to_string(daemon.pid()) + ")"),
            std::string::npos)
      << found.out;
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
}

// `argv` with its standard error appended to `log`.
std::vector<std::string> loggingTo(const fs::path& log, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>>\"$0\"", log.string()});
  return argv;
}

// Waits up to `limit` for `text` in the file `log`.
bool waitForLine(const fs::path& log, std::string_view text, std::chrono::milliseconds limit) {
  for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms))
    if (fs::exists(log) && testing::readFile(log).find(text) != std::string::npos) return true;
  return false;
}

// The settings folder did not exist at the start: a tidemark.conf created with it at once is
// read all the same.
TEST(Daemon, ReadsASettingsFileWhoseFolderCameAfterTheStart) {
  Machine m;
  testing::TempDir logs;
  const fs::path log = logs / "daemon.log";
  testing::Child daemon(loggingTo(log, m.daemonArgv()));
  ASSERT_TRUE(waitForLine(log, "running for", 10s));
  const fs::path settings = m.config / "tidemark" / "tidemark.conf";
  testing::writeFile(settings, "[daemon]\nagents=claude\n");
  EXPECT_TRUE(waitForLine(log, "settings read from " + settings.string(), 6s))
      << testing::readFile(log);
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
}

// `argv` run where the kernel gives no inotify instance: a user namespace of its own whose
// limit is 0 (as a user whose fs.inotify.max_user_instances is used up). Absent where user
// namespaces cannot be made.
std::optional<std::vector<std::string>> withoutInotify(std::vector<std::string> argv) {
  const char* unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare) || testing::run({unshare, "-U", "-r", "/bin/true"}).status != 0)
    return std::nullopt;
  argv.insert(argv.begin(), {unshare, "-U", "-r", "/bin/sh", "-c",
                             "echo 0 >/proc/sys/user/max_inotify_instances && exec \"$@\"", "sh"});
  return argv;
}

// Without inotify the daemon looks every 2 seconds, and says once that changes come late.
TEST(Daemon, WithoutInotifyLooksForChangesEveryTwoSeconds) {
  Machine m;
  m.settings("agents=claude\n");
  testing::TempDir logs;
  const fs::path log = logs / "daemon.log";
  auto argv = withoutInotify(loggingTo(log, m.daemonArgv()));
  if (!argv) GTEST_SKIP() << "no user namespace can be made here";
  testing::Child daemon(*argv);
  ASSERT_TRUE(m.waitFor([](const Snapshot& s) { return claudeFiveHour(s) == 10; }, 10s))
      << testing::readFile(log);
  for (double percent : {40.0, 60.0}) {
    auto changed = Clock::now();
    testing::writeFile(m.home / ".claude" / "cache" / "usage.json", usage(percent));
    EXPECT_TRUE(m.waitFor([&](const Snapshot& s) { return claudeFiveHour(s) == percent; }, 8s));
    EXPECT_LT(Clock::now() - changed, 6s);  // a look (2 s), then a pass's quiet time (2 s)
  }
  EXPECT_EQ(endWith(daemon, SIGTERM).first, 0);
  std::string text = testing::readFile(log);
  auto said = text.find("no inotify instance");
  EXPECT_NE(said, std::string::npos) << text;
  EXPECT_EQ(text.find("no inotify instance", said + 1), std::string::npos) << text;
}

// So does `line --follow`: it keeps printing a line for each replaced snapshot.
TEST(Daemon, LineFollowsWithoutInotify) {
  testing::TempDir state, logs;
  ASSERT_FALSE(SnapshotStore(state.path()).write(Snapshot::sample(currentDate())));
  const fs::path out = logs / "line.out";
  auto argv = withoutInotify({"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", out.string(),
                              testing::builtProgram("apps/tidemark/tidemark").string(), "line",
                              "--follow", "--dir", state.path().string()});
  if (!argv) GTEST_SKIP() << "no user namespace can be made here";
  testing::Child line(*argv);
  auto lines = [&] {
    if (!fs::exists(out)) return size_t(0);
    auto text = testing::readFile(out);
    return size_t(std::count(text.begin(), text.end(), '\n'));
  };
  for (auto until = Clock::now() + 10s; lines() < 1 && Clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(lines(), 1u) << testing::readFile(out);
  size_t before = lines();
  Snapshot next = Snapshot::sample(currentDate());
  next.limits.front().percentUsed = 3;
  ASSERT_FALSE(SnapshotStore(state.path()).write(next));
  for (auto until = Clock::now() + 6s; lines() <= before && Clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_GT(lines(), before) << testing::readFile(out);
  EXPECT_EQ(kill(line.pid(), 0), 0) << "line --follow ended: " << testing::readFile(out);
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
    auto doctor = testing::run(
        {tidemark, "doctor", "--home", m.home.path().string(), "--dir", m.state.path().string()},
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
    ASSERT_FALSE(
        SnapshotStore(state.path()).write(Snapshot{.readAt = now - Seconds(c.snapshotAgo)}));
    auto doctor = testing::run(
        {tidemark, "doctor", "--home", home.path().string(), "--dir", state.path().string()},
        {{"XDG_CONFIG_HOME", config.path().string()}});
    bool well = doctor.out.find("ok    daemon: running (pid " + std::to_string(standIn.pid()) +
                                "), last pass at") != std::string::npos;
    EXPECT_EQ(well, c.well) << c.stateAgo << " " << c.snapshotAgo << "\n" << doctor.out;
    if (!c.well) {
      EXPECT_NE(doctor.out.find("no pass for a while"), std::string::npos);
    }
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
  const std::string refusal = "tidemark: not using " + theirs.string() +
                              " as the state folder: owned by user nobody (uid 65534)\n";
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
  auto doctor = testing::run(
      {tidemark, "doctor", "--home", home.path().string(), "--dir", theirs.string()}, env);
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
