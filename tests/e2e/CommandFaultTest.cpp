// The commands under faults a careful user's machine throws at them: signals in the middle of
// the copy of Cursor's database, copies whose owner was killed, private folders that are not
// private, a status cache replaced by a FIFO or a device, endless answers, a hung secret store
// and a watch that is told to stop. Races are made certain with the kit's pause points.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "kit/support/Text.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/StatusSites.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::inAnHour;
using testing::run;
using testing::ServerAnswer;
using testing::TempDir;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// The copy folders ("copy-*") under `root`.
std::vector<fs::path> copyFolders(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("copy-")) found.push_back(it->path());
  return found;
}

// Waits (at most 20 s) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A home with the three sign-ins (Cursor's database among them) and private folders of its own.
struct SignedInHome {
  TempDir home, outside;
  testing::SignIns signIns = testing::writeSignIns(home.path(), inAnHour());
  fs::path runtime = outside / "runtime";
  fs::path cache = outside / "cache";

  SignedInHome() {
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(cache);
  }
  std::map<std::string, std::string> env(const std::string& pause = "") const {
    return {{"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_CACHE_HOME", cache.string()},
            {"XDG_STATE_HOME", (outside / "state").string()},
            {"TIDEMARK_GROUP_CONTAINER", (outside / "group").string()},
            {"PATH", (outside / "no-tools").string()},
            {"TIDEMARK_CLAUDE_API_BASE", testing::HttpsServer::refusingUrl()},
            {"TIDEMARK_CHATGPT_BASE", testing::HttpsServer::refusingUrl()},
            {"TIDEMARK_CURSOR_BASE", testing::HttpsServer::refusingUrl()},
            {"TIDEMARK_GEMINI_BASE", testing::HttpsServer::refusingUrl()},
            {"TIDEMARK_PAUSE_AT", pause}};
  }
  std::vector<std::string> command(const std::string& name) const {
    std::vector<std::string> argv{tidemark(), name,     "--agents",
                                  "cursor",   "--home", home.path().string()};
    if (name == "refresh") argv.push_back("--no-fetch");
    return argv;
  }
};

TEST(CommandFaults, ASignalDuringTheCopyRemovesItAndEndsByThatSignal) {
  struct Case {
    const char* command;
    int signal;
  };
  for (const Case& c : {Case{"read", SIGTERM}, Case{"fetch", SIGINT}, Case{"refresh", SIGHUP}}) {
    SignedInHome h;
    fs::path root = h.runtime / "tidemark";
    bool sawCopy = false;
    auto result = run(h.command(c.command), h.env("sqlite.copying:20000"), [&](pid_t pid) {
      sawCopy = eventually([&] { return !copyFolders(root).empty(); });
      ::kill(pid, c.signal);
    });
    ASSERT_TRUE(sawCopy) << c.command << ": " << result.err;
    EXPECT_EQ(result.status, 128 + c.signal) << c.command << ": " << result.err;
    EXPECT_TRUE(copyFolders(root).empty()) << c.command << " left its copy behind";
  }
}

TEST(CommandFaults, TheNextRunRemovesTheCopiesOfKilledRunsOnly) {
  SignedInHome h;
  fs::path root = h.runtime / "tidemark";
  // SIGKILL cannot be caught: its copy stays behind.
  auto killed = run(h.command("read"), h.env("sqlite.copying:20000"), [&](pid_t pid) {
    eventually([&] { return !copyFolders(root).empty(); });
    ::kill(pid, SIGKILL);
  });
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_EQ(copyFolders(root).size(), 1u);
  fs::path leftOver = copyFolders(root)[0];

  // The next run removes it as it starts; a run that starts while that one holds its own copy
  // leaves the live copy alone.
  fs::path liveCopy;
  auto live = run(h.command("read"), h.env("sqlite.copying:20000"), [&](pid_t pid) {
    eventually([&] {
      auto now = copyFolders(root);
      if (now.size() == 1 && now[0] != leftOver) liveCopy = now[0];
      return !liveCopy.empty();
    });
    EXPECT_FALSE(fs::exists(leftOver)) << "the killed run's copy is still there";
    auto other = run(h.command("read"), h.env());
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(fs::exists(liveCopy)) << "a live run's copy was taken";
    ::kill(pid, SIGTERM);
  });
  EXPECT_FALSE(liveCopy.empty());
  EXPECT_EQ(live.status, 128 + SIGTERM);
  EXPECT_TRUE(copyFolders(root).empty());

  // One left in the other place, made while the runtime folder could not be used, goes too.
  fs::path other = h.cache / "tidemark";
  testing::writeFile(other / "copy-Kq81xZ/tidemark-1.sqlite", "a copy");
  ::chmod(other.c_str(), 0700);
  auto next = run(h.command("read"), h.env());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(copyFolders(other).empty());
}

TEST(CommandFaults, OnlyARealPrivateFolderOfThisUserIsUsed) {
  // Each planted in the runtime folder's place; the copy then goes to the cache folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a link", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e, f); },
       "a symbolic link"},
      {"a file", [](const fs::path& f, const fs::path&) { testing::writeFile(f, "x"); },
       "not a folder"},
      {"another user's folder",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0700);
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       },
       "owned by another user"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "another user's folder" && geteuid() != 0) continue;
    SignedInHome h;
    fs::path folder = h.runtime / "tidemark", elsewhere = h.outside / "elsewhere";
    fs::create_directories(elsewhere);
    c.plant(folder, elsewhere);
    fs::path usedRoot;
    auto result = run(h.command("read"), h.env("sqlite.copying:300"), [&](pid_t) {
      eventually([&] {
        for (const fs::path& root : {folder, h.cache / "tidemark", elsewhere})
          if (!copyFolders(root).empty()) usedRoot = root;
        return !usedRoot.empty();
      });
    });
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(usedRoot, h.cache / "tidemark") << c.name;
    EXPECT_NE(result.err.find("tidemark: not using " + folder.string() + " (" + c.reason + ")"),
              std::string::npos)
        << c.name << ": " << result.err;
  }

  // Our own folder, open to the group and others: used, once made private.
  SignedInHome h;
  fs::path folder = h.runtime / "tidemark";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  auto result = run(h.command("read"), h.env());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(modeOf(folder), 0700u);
}

std::string statusPage(const std::string& level) {
  return R"({"page":{"updated_at":"2026-12-21T08:52:00Z"},"status":{"indicator":"none",)"
         R"("description":"All good"},"components":[{"id":"c1","name":"API","status":")" +
         level + R"(","position":1}],"incidents":[]})";
}

// The environment of `tidemark status` against `server`, its cache under `cache`.
std::map<std::string, std::string> statusEnv(const testing::HttpsServer& server,
                                             const fs::path& cache) {
  std::map<std::string, std::string> env = {{"SSL_CERT_FILE", server.caFile().string()},
                                            {"CURL_CA_BUNDLE", ""},
                                            {"XDG_CACHE_HOME", cache.string()},
                                            {"XDG_RUNTIME_DIR", ""}};
  env.merge(testing::statusSitesUnder(server.baseUrl() + "/"));
  return env;
}

// Waits until the command `pid` ends, and kills it when it has not ended after `limit`. Until
// it is reaped its pid names a zombie, which kill(pid, 0) still finds: the end is seen in its
// state.
void endWithin(std::chrono::seconds limit, pid_t pid) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < until) {
    std::string text = testing::readFile(stat);
    size_t close = text.rfind(')');
    if (close == std::string::npos || text.substr(close + 2, 1) == "Z") return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
}

// Runs `argv`, ended by SIGKILL when it has not ended after `limit`.
testing::RunResult runAtMost(std::chrono::seconds limit, const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env) {
  return run(argv, env, [limit](pid_t pid) { endWithin(limit, pid); });
}

// The lines of `text`, sorted: for output whose order is the order answers came in.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  return lines;
}

TEST(CommandFaults, TheStatusCacheReadsOnlyWhatIsSafeAndSweepsItsTemporaries) {
  testing::HttpsServer server;
  TempDir cache;
  for (const char* agent : {"claude", "codex", "cursor", "copilot"})
    server.answer(std::string("/") + agent + "/api/v2/summary.json",
                  {.status = 200, .body = statusPage("operational")});
  // Google's feed: no open incident.
  server.answer("/gemini/incidents.json", {.status = 200, .body = "[]"});
  fs::path folder = cache / "tidemark";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::mkfifo((folder / "status-claude.json").c_str(), 0600), 0);  // blocks an open
  fs::create_symlink("/dev/zero", folder / "status-codex.json");          // never ends
  testing::writeFile(folder / ".status-cursor.json.k3Xq9Z", "{\"half");   // a killed writer's

  auto result = runAtMost(30s, {tidemark(), "status"}, statusEnv(server, cache.path()));
  EXPECT_EQ(result.status, 0) << result.err;
  // Each agent is printed as its page answers, in whichever order they come.
  EXPECT_EQ(
      sortedLines(result.out),
      (std::vector<std::string>{"Claude: Operational", "Codex: Operational", "Copilot: Operational",
                                "Cursor: Operational", "Gemini: Operational"}))
      << result.out;
  EXPECT_FALSE(fs::exists(folder / ".status-cursor.json.k3Xq9Z"));
  for (const char* agent : {"claude", "codex", "cursor"})
    EXPECT_TRUE(fs::is_regular_file(
        fs::symlink_status(folder / ("status-" + std::string(agent) + ".json"))))
        << agent;
}

TEST(CommandFaults, EndlessAnswersAreUnexpectedAnswers) {
  testing::HttpsServer server;
  ServerAnswer endless{.status = 200, .body = std::string(65536, '['), .endless = true};
  for (const char* path :
       {"/anthropic/api/oauth/usage", "/chatgpt/backend-api/wham/usage",
        "/cursor/api/usage-summary", "/gemini/v1internal:loadCodeAssist",
        "/claude/api/v2/summary.json", "/codex/api/v2/summary.json", "/cursor/api/v2/summary.json",
        "/gemini/incidents.json", "/copilot/api/v2/summary.json"})
    server.answer(path, endless);
  SignedInHome h;
  auto env = statusEnv(server, h.cache);
  env["PATH"] = (h.outside / "no-tools").string();
  env["TIDEMARK_CLAUDE_API_BASE"] = server.baseUrl() + "/anthropic";
  env["TIDEMARK_CHATGPT_BASE"] = server.baseUrl() + "/chatgpt";
  env["TIDEMARK_CURSOR_BASE"] = server.baseUrl() + "/cursor";
  env["TIDEMARK_GEMINI_BASE"] = server.baseUrl() + "/gemini";

  auto fetched = run({tidemark(), "fetch", "--home", h.home.path().string()}, env);
  for (const char* agent : {"Claude", "Codex", "Cursor", "Gemini"})
    EXPECT_NE((fetched.out + fetched.err).find(std::string(agent) + ": unexpected answer"),
              std::string::npos)
        << fetched.out << fetched.err;
  auto status = run({tidemark(), "status"}, env);
  EXPECT_EQ(status.status, 1);
  // Each agent as its page answered, in whichever order.
  EXPECT_EQ(sortedLines(status.err),
            (std::vector<std::string>{"tidemark status: Claude: unexpected answer",
                                      "tidemark status: Codex: unexpected answer",
                                      "tidemark status: Copilot: unexpected answer",
                                      "tidemark status: Cursor: unexpected answer",
                                      "tidemark status: Gemini: unexpected answer"}));
}

TEST(CommandFaults, AHungSecretStoreIsEndedAndTheFetchGoesOn) {
  // Without Claude Code's credentials file the secret store is asked, and its tool waits for
  // ever (a locked keyring's unlock prompt): it is ended, and the other accounts are fetched.
  testing::HttpsServer server;
  server.answer("/cursor/api/usage-summary", {200, {}, R"({"membershipType":"pro"})"});
  SignedInHome h;
  fs::remove(h.home / ".claude/.credentials.json");
  fs::path started = h.outside / "secret-tool-ran";
  testing::writeFile(h.outside / "tools/secret-tool",
                     "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec /bin/sleep 600\n");
  fs::permissions(h.outside / "tools/secret-tool", fs::perms::owner_all);
  auto env = statusEnv(server, h.cache);
  env["PATH"] = (h.outside / "tools").string();
  env["TIDEMARK_CURSOR_BASE"] = server.baseUrl() + "/cursor";
  auto result = runAtMost(
      30s, {tidemark(), "fetch", "--agents", "claude,cursor", "--home", h.home.path().string()},
      env);
  EXPECT_NE(result.status, 128 + SIGKILL) << "fetch waited for the secret store";
  EXPECT_NE(result.out.find("Claude: not signed in"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Cursor: Pro"), std::string::npos) << result.out;
  ASSERT_TRUE(fs::exists(started)) << "the secret store was not asked";
  EXPECT_NE(::kill(std::stoi(testing::readFile(started)), 0), 0) << "the tool still runs";
}

TEST(CommandFaults, AWatchEndsAtOnceOnSIGTERMWithAnswersOnTheirWay) {
  // The status site answers only after a minute; the watch is told to stop while it waits.
  testing::HttpsServer server;
  server.answer("/codex/api/v2/summary.json",
                {.status = 200, .body = statusPage("operational"), .delay = 60s});
  TempDir cache;
  auto result = run({tidemark(), "status", "--agents", "codex", "--watch"},
                    statusEnv(server, cache.path()), [&](pid_t pid) {
                      eventually([&] { return !server.requests().empty(); });
                      ::kill(pid, SIGTERM);
                      endWithin(20s, pid);  // else it waited for the answer
                    });
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// A value given on the command line is named back in the error, never raw: an escape sequence
// in it (a pasted title, a script's variable) cannot move the cursor or retitle the terminal.
TEST(CommandFaults, AnOptionsValueIsNamedBackPrintable) {
  const std::string widget = testing::builtProgram("apps/tidemark-widget/tidemark-widget").string();
  const std::string hostile = "x\x1b]0;owned\x07\x1b[2J";
  TempDir dir;
  const std::vector<std::vector<std::string>> commands = {
      {tidemark(), "read", "--agents", hostile},
      {tidemark(), "read", "--home", (dir / hostile).string()},
      {tidemark(), "fetch", "--home", (dir / hostile).string()},
      {tidemark(), "line", "--dir", dir.path().string(), "--agents", hostile},
      {tidemark(), "line", "--dir", dir.path().string(), "--now", hostile},
      {tidemark(), hostile},
      {tidemark(), "read", "--" + hostile},
      {tidemark(), "read", hostile},
      {tidemark(), "decode", hostile, "file"},
      {tidemark(), "decode", "status", "file", "--agent", hostile},
      {tidemark(), "decode", "codex-rollout", (dir / hostile).string()},
      {tidemark(), "decode", "claude-usage", "file", "--now", hostile},
      {widget, "render", "--family", hostile, "-o", (dir / "out.png").string()},
      {widget, "render", "--family", "small", "--theme", hostile, "-o", (dir / "o.png").string()},
      {widget, "render", "--family", "small", "--now", hostile, "-o", (dir / "o.png").string()},
      {widget, "render", "--family", "small", "--window", hostile, "-o", (dir / "o.png").string()},
  };
  for (const auto& argv : commands) {
    auto r = run(argv);
    std::string words;  // for the failure's message
    for (size_t i = 1; i < argv.size(); ++i) words += Text::printable(argv[i]) + " ";
    EXPECT_NE(r.status, 0) << words;
    EXPECT_NE(r.err.find("x\uFFFD]0;owned\uFFFD\uFFFD[2J"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << words;
  }
}

}  // namespace
}  // namespace tidemark
