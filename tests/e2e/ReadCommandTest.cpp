// tidemark read on a fixture home that holds all three agents, run as a user runs it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "kit/readers/AgentReaders.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/OutputLines.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tidemark {
namespace {

using testing::Child;
using testing::run;
using testing::TempDir;
using testing::tokenWithClaims;
using testing::writeFile;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// Texts that sit only inside sign-in tokens; none may ever be printed or written.
const std::vector<std::string> secrets = {"CLAUDESECRET", "CLAUDEREFRESH", "CODEXSECRET",
                                          "CODEXREFRESH", "CURSORSECRET"};

std::string today() {
  time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  strftime(text, sizeof text, "%Y/%m/%d", &utc);
  return text;
}

int64_t millisecondsAgo(double seconds) {
  return static_cast<int64_t>((static_cast<double>(time(nullptr)) - seconds) * 1000);
}

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A home folder with Claude Code, Codex and Cursor in it, two live agent processes (a Claude
// Code session and a codex in its project), and a sign-in for each agent.
struct FixtureHome {
  TempDir home, cache, group;
  fs::path app = home / "dev/app";
  fs::path site = home / "dev/site";
  fs::path sleep = testing::sleepNamed(home / "bin", "claude");
  fs::path codex = testing::sleepNamed(home / "bin", "codex");
  std::optional<Child> claudeProcess, codexProcess;
  sqlite3* cursorWriter = nullptr;

  FixtureHome() {
    fs::create_directories(app);
    fs::create_directories(site);
    claudeProcess.emplace(std::vector<std::string>{sleep.string(), "60"}, site);
    codexProcess.emplace(std::vector<std::string>{codex.string(), "60"}, app);
    writeClaude();
    writeCodex();
    writeCursor();
  }
  ~FixtureHome() { sqlite3_close(cursorWriter); }

  std::map<std::string, std::string> env() const {
    return {{"TZ", "UTC"},
            {"LC_ALL", "C"},
            {"XDG_CACHE_HOME", cache.path().string()},
            {"TIDEMARK_GROUP_CONTAINER", group.path().string()}};
  }

  void writeClaude() {
    fs::path claude = home / ".claude";
    writeFile(claude / "cache/usage.json",
              R"({"five_hour":{"utilization":42,"resets_at":"2099-06-01T15:00:00Z"},)"
              R"("seven_day":{"utilization":7.5,"resets_at":null},"seven_day_opus":null})");
    writeFile(home / ".claude.json",
              R"({"numStartups":3,"oauthAccount":{"emailAddress":"me@example.com",)"
              R"("accountUuid":"u"}})");
    writeFile(claude / ".credentials.json",
              R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-CLAUDESECRET",)"
              R"("refreshToken":"sk-ant-ort01-CLAUDEREFRESH","expiresAt":1750003600000,)"
              R"("scopes":["user:inference"],"subscriptionType":"max",)"
              R"("rateLimitTier":"default_claude_max_20x"}})");
    writeFile(claude / "sessions/one.json", R"({"pid":)" + std::to_string(claudeProcess->pid()) +
                                                R"(,"sessionId":"s-1","cwd":")" + site.string() +
                                                R"(","name":"","status":"busy","updatedAt":)" +
                                                std::to_string(millisecondsAgo(5)) + "}");
    std::string slug = site.string();
    for (char& c : slug)
      if (c == '/' || c == '.') c = '-';
    writeFile(
        claude / "projects" / slug / "s-1.jsonl",
        R"({"type":"assistant","gitBranch":"main","message":{"model":"claude-opus-4-1-20250805",)"
        R"("usage":{"input_tokens":10,"cache_read_input_tokens":150000,)"
        R"("cache_creation_input_tokens":2000},"content":[{"type":"text",)"
        R"("text":"Done: the **site** builds"}]}})"
        "\n");
  }

  void writeCodex() {
    fs::path folder = home / ".codex";
    std::string access = tokenWithClaims(R"({"exp":4102444800})") + "CODEXSECRET";
    std::string id = tokenWithClaims(R"({"email":"me@example.com","name":"Me Myself"})");
    writeFile(
        folder / "auth.json",
        R"({"auth_mode":"chatgpt","OPENAI_API_KEY":null,"last_refresh":"2025-06-01T00:00:00Z",)"
        R"("tokens":{"access_token":")" +
            access + R"(","id_token":")" + id +
            R"(","refresh_token":"CODEXREFRESH","account_id":"acct-1"}})");
    writeFile(folder / "sessions" / today() / "rollout-a.jsonl",
              R"({"type":"session_meta","payload":{"id":"codex-1","cwd":")" + app.string() +
                  R"(","git":{"branch":"feature"}}})"
                  "\n"
                  R"({"type":"turn_context","payload":{"model":"gpt-5-codex","effort":"high"}})"
                  "\n"
                  R"({"type":"response_item","payload":{"type":"message","role":"user",)"
                  R"("content":[{"type":"input_text","text":"Fix the tests"}]}})"
                  "\n"
                  R"({"type":"event_msg","payload":{"type":"task_started"}})"
                  "\n"
                  R"({"type":"event_msg","payload":{"type":"token_count","info":{)"
                  R"("last_token_usage":{"input_tokens":120000,"output_tokens":3000},)"
                  R"("model_context_window":258400},"rate_limits":{)"
                  R"("primary":{"used_percent":12,"window_minutes":300,"resets_at":4102444800},)"
                  R"("secondary":{"used_percent":40,"window_minutes":10080},)"
                  R"("credits":{"has_credits":true,"unlimited":false,"balance":"12.5"},)"
                  R"("plan_type":"pro"}}})"
                  "\n");
  }

  // The editor keeps its database open in WAL mode; the newest rows are only in the log.
  void writeCursor() {
    fs::path database = Credentials::cursorDatabase(home.path());
    fs::create_directories(database.parent_path());
    ASSERT_EQ(sqlite3_open(database.c_str(), &cursorWriter), SQLITE_OK);
    exec(cursorWriter,
         "pragma journal_mode=wal; pragma wal_autocheckpoint=0;"
         "create table ItemTable (key text unique on conflict replace, value blob);"
         "create table cursorDiskKV (key text unique on conflict replace, value blob);");
    std::string token =
        tokenWithClaims(R"({"sub":"auth0|user_1","exp":4102444800})") + "CURSORSECRET";
    std::string composer = R"({"composerId":"cursor-1","name":"Rename the pane","status":"none",)"
                           R"("lastUpdatedAt":)" +
                           std::to_string(millisecondsAgo(120)) +
                           R"(,"modelConfig":{"modelName":"composer-1"}})";
    exec(cursorWriter, "insert into ItemTable values ('cursorAuth/accessToken', '" + token +
                           "'), ('cursorAuth/stripeMembershipType', 'pro'),"
                           " ('cursorAuth/cachedEmail', 'me@example.com'), ('nothing', null);"
                           "insert into cursorDiskKV values ('composerData:cursor-1', '" +
                           composer + "'), ('composerData:empty', null);");
    std::string slug = site.string().substr(1);
    for (char& c : slug)
      if (c == '/') c = '-';
    writeFile(home / ".cursor/projects" / slug / "agent-transcripts/cursor-1", "");
  }

  void expectNoSecretIn(const std::string& text, const std::string& where) const {
    for (const std::string& secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
  }
};

TEST(ReadCommand, TheFixtureHomeAsJson) {
  FixtureHome f;
  auto result = run({tidemark(), "read", "--home", f.home.path().string(), "--json"}, f.env());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  f.expectNoSecretIn(result.out, "the JSON");
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;

  std::vector<std::string> limits;
  for (const auto& l : snapshot->limits)
    limits.push_back(l.id() + " " + std::to_string(int(l.percentUsed)));
  EXPECT_EQ(limits, (std::vector<std::string>{"claude|5h 42", "claude|Weekly · all models 7",
                                              "codex|5h 12", "codex|Weekly 40"}));
  // The plan of the sign-in file, as the account fetch gives it.
  EXPECT_EQ(snapshot->identities.at(Agent::claude),
            (Identity{.plan = "Max 20x", .email = "me@example.com", .accountId = "u"}));
  EXPECT_EQ(snapshot->identities.at(Agent::codex),
            (Identity{"Pro", "me@example.com", "Me Myself", "acct-1"}));
  EXPECT_EQ(snapshot->identities.at(Agent::cursor), (Identity{"Pro", "me@example.com"}));
  EXPECT_EQ(snapshot->credits.at(Agent::codex), (Credits{12.5, "", false}));
  EXPECT_TRUE(snapshot->lastWritten.contains(Agent::claude));
  EXPECT_TRUE(snapshot->lastWritten.contains(Agent::codex));
  EXPECT_TRUE(snapshot->accounts.empty());

  ASSERT_EQ(snapshot->conversations.size(), 3u);
  std::map<Agent, Conversation> byAgent;
  for (const auto& c : snapshot->conversations) byAgent[c.agent] = c;
  const Conversation& claude = byAgent[Agent::claude];
  EXPECT_EQ(claude.pid, f.claudeProcess->pid());
  EXPECT_EQ(claude.name, "Done: the site builds");
  EXPECT_EQ(claude.project, "site");
  EXPECT_TRUE(claude.isBusy);
  EXPECT_EQ(claude.contextTokens, 152010);
  EXPECT_EQ(claude.model, "Opus 4.1");
  EXPECT_EQ(claude.branch, "main");

  const Conversation& codex = byAgent[Agent::codex];
  EXPECT_EQ(codex.pid, f.codexProcess->pid());
  EXPECT_EQ(codex.id, "codex-1");
  EXPECT_EQ(codex.name, "Fix the tests");
  EXPECT_EQ(codex.project, "app");
  EXPECT_TRUE(codex.isBusy);
  EXPECT_EQ(codex.contextTokens, 123000);
  EXPECT_EQ(codex.model, "gpt-5-codex");
  EXPECT_EQ(codex.effort, "high");
  EXPECT_EQ(codex.branch, "feature");

  const Conversation& cursor = byAgent[Agent::cursor];
  EXPECT_EQ(cursor.id, "cursor-1");
  EXPECT_EQ(cursor.project, "site");
  EXPECT_EQ(cursor.pid, 0);  // the editor is not running
  EXPECT_EQ(cursor.model, "composer-1");

  // Latest activity first: the Claude session (5 s ago) before the Cursor composer (2 min).
  EXPECT_EQ(snapshot->conversations.back().agent, Agent::cursor);
  // The private copy of Cursor's database is gone.
  EXPECT_TRUE(fs::is_empty(f.cache / "tidemark"));
}

// The files of the home that a run opens (or tries to), as strace saw them; folders opened to
// be listed are left out.
std::set<std::string> filesOpenedIn(const fs::path& home, const std::string& trace) {
  static const std::regex open(R"re(open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+))re");
  std::set<std::string> files;
  const std::string inside = home.string() + "/";
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), open);
       it != std::sregex_iterator(); ++it) {
    std::string path = (*it)[1], flags = (*it)[2];
    if (path.starts_with(inside) && flags.find("O_DIRECTORY") == std::string::npos)
      files.insert(path);
  }
  return files;
}

// What the daemon watches is what the readers read: every file of the home that a read opens
// lies within the sources its readers declare for that home and time.
TEST(ReadCommand, OpensNoFileOfTheHomeOutsideItsReadersSources) {
  const std::string strace = "/usr/bin/strace";  // Debian's strace
  ASSERT_TRUE(fs::exists(strace)) << "strace is missing (scripts/deps test)";
  FixtureHome f;
  writeFile(f.home / ".codex/app-server-daemon/app-server.pid", R"({"pid":1})");
  TempDir trace;
  std::map<std::string, std::string> env = f.env();
  // LeakSanitizer cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  auto result =
      run({strace, "-f", "-qq", "-e", "trace=open,openat", "-o", (trace / "opens").string(),
           tidemark(), "read", "--home", f.home.path().string(), "--json"},
          env);
  ASSERT_EQ(result.status, 0) << result.err;

  // The day folders are those of the run's clock, in the run's time zone (UTC).
  testing::ScopedVariable utc("TZ", "UTC");
  std::vector<ReadSource> sources =
      sourcesOf({allAgents.begin(), allAgents.end()}, f.home.path(), currentDate());
  std::set<std::string> opened = filesOpenedIn(f.home.path(), testing::readFile(trace / "opens"));
  for (Agent agent : allAgents) {  // the trace saw the readers of the fixture's agents at work
    fs::path signIn = signInFileIn(agent, f.home.path());
    if (fs::exists(signIn)) EXPECT_TRUE(opened.contains(signIn.string())) << rawValue(agent);
  }
  for (const std::string& file : opened)
    EXPECT_TRUE(std::ranges::any_of(sources, [&](const ReadSource& s) { return s.holds(file); }))
        << file << " is read but lies in no declared source";
}

// What a pass keeps of each file it read (a following read, the daemon's) never makes a
// reading that a fresh one would not: whatever befalls any file of the home between two passes,
// the kept pass reads as a first one.
TEST(ReadCommand, AKeptPassReadsAsAFreshOneWhateverBefallsEachFileOfTheHome) {
  FixtureHome f;
  testing::ScopedVariable cache("XDG_CACHE_HOME", f.cache.path().c_str());
  testing::ScopedVariable group("TIDEMARK_GROUP_CONTAINER", f.group.path().c_str());
  const std::vector<Agent> agents(allAgents.begin(), allAgents.end());
  const Date now = currentDate();
  auto read = [&](SnapshotReader::Memo& memo) {
    return SnapshotReader::read(agents, now, f.home.path(), memo);
  };
  // A new inode with other bytes of the same size, as an editor's save or a rename over it.
  auto replaceWith = [](const fs::path& file, const std::string& bytes) {
    writeFile(file.string() + ".new", bytes);
    fs::rename(file.string() + ".new", file);
  };
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> befalls = {
      {"appended",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::app) << "{\"type\":\"x\",\"payload\":{}}\n";
       }},
      {"cut to half", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
      {"replaced, same size",
       [&](const fs::path& file) {
         std::string bytes = testing::readFile(file);
         for (char& c : bytes)
           if (std::isdigit(static_cast<unsigned char>(c))) c = c == '9' ? '0' : c + 1;
         replaceWith(file, bytes);
       }},
      {"rewritten in place, same size",
       [](const fs::path& file) {
         std::string bytes = testing::readFile(file);
         for (char& c : bytes)
           if (std::isdigit(static_cast<unsigned char>(c))) c = c == '0' ? '9' : c - 1;
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << bytes;
       }},
      {"touched",
       [](const fs::path& file) {
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
       }},
  };
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(f.home.path()))
    if (entry.is_regular_file() && !entry.path().string().starts_with((f.home / "bin").string()))
      files.push_back(entry.path());
  ASSERT_GE(files.size(), 8u);
  for (const fs::path& file : files) {
    const std::string original = testing::readFile(file);
    for (const auto& [name, befall] : befalls) {
      SnapshotReader::Memo kept, fresh;
      read(kept);
      befall(file);
      EXPECT_EQ(read(kept), read(fresh)) << fs::relative(file, f.home.path()) << " " << name;
      replaceWith(file, original);
    }
  }
}

TEST(ReadCommand, WritesThroughTheStoreAndNeverShowsASignIn) {
  FixtureHome f;
  std::string home = f.home.path().string();

  auto table = run({tidemark(), "read", "--home", home}, f.env());
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char* text : {"Weekly \u00B7 all models", "Fix the tests", "Rename the pane", "Pro",
                           "me@example.com", "13 credits", "Me Myself <me@example.com>"})
    EXPECT_NE(table.out.find(text), std::string::npos) << text << "\n" << table.out;
  f.expectNoSecretIn(table.out + table.err, "the tables");

  std::string dir = (f.group / "elsewhere").string();
  auto wrote = run({tidemark(), "read", "--home", home, "--write", "--dir", dir}, f.env());
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(wrote.out, "wrote the snapshot to " + dir + "/snapshot.json\n");
  std::optional<Snapshot> stored = SnapshotStore(dir).read();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->conversations.size(), 3u);
  f.expectNoSecretIn(testing::readFile(dir + "/snapshot.json"), "the stored document");

  // The shared container is the default; --json prints what was written.
  auto shared =
      run({tidemark(), "read", "--home", home, "--write", "--json", "--agents", "codex"}, f.env());
  ASSERT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(shared.out, testing::readFile(f.group / "snapshot.json") + "\n");
  f.expectNoSecretIn(shared.out + shared.err, "the written JSON");
  EXPECT_EQ(SnapshotStore(f.group.path()).read()->limits.size(), 2u);

  auto shown = run({tidemark(), "show", "--dir", dir}, f.env());
  ASSERT_EQ(shown.status, 0) << shown.err;
  f.expectNoSecretIn(shown.out, "show");
  EXPECT_TRUE(fs::is_empty(f.cache / "tidemark"));
}

TEST(ReadCommand, AgentsAndUsageErrors) {
  FixtureHome f;
  std::string home = f.home.path().string();
  auto onlyCursor =
      run({tidemark(), "read", "--home", home, "--json", "--agents", "cursor"}, f.env());
  ASSERT_EQ(onlyCursor.status, 0) << onlyCursor.err;
  auto snapshot = SnapshotJson::decode(onlyCursor.out);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->limits.empty());
  EXPECT_EQ(snapshot->conversations.size(), 1u);
  EXPECT_EQ(snapshot->identities.size(), 1u);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--agents", "claude,nano"},
       2,
       "tidemark read: unknown agent nano (the agents are " + rawValueList(", ", " and ") + ")\n"},
      {{"--dir", home}, 2, "tidemark read: --dir goes with --write\n"},
      {{"--home", home + "/missing"}, 1, "tidemark read: no folder " + home + "/missing\n"},
      {{"--write", "--dir", home + "/.claude/cache/usage.json"}, 1, ""},
      {{"extra"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {tidemark(), "read"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run(argv, f.env());
    EXPECT_EQ(result.status, c.status) << c.args[0] << "\n" << result.err;
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(result.out, "") << c.args[0];
  }
  auto help = run({tidemark(), "read", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--home DIR"), std::string::npos);
}

// A home in the shapes Claude Code and Cursor write today: a project path with "_", a blank
// and a "." in it, a transcript that ends in Claude Code's own line after a reached limit and
// carries a count beyond 64 bits, a usage cache with a byte-order mark and a model's week under
// a key of its own, and Cursor's three agent-transcript shapes.
struct TodaysShapesHome {
  TempDir home, cache, group;
  fs::path project = home / "dev/my_project x/site.io";
  // A path longer than Claude Code's folder names: its folder is cut and ends in a hash.
  fs::path deep = home / ("dev/" + std::string(120, 'a') + "/" + std::string(120, 'b'));
  fs::path sleep = testing::sleepNamed(home / "bin", "claude");
  std::optional<Child> claudeProcess, deepProcess;

  TodaysShapesHome() {
    fs::create_directories(project);
    fs::create_directories(deep);
    claudeProcess.emplace(std::vector<std::string>{sleep.string(), "60"}, project);
    deepProcess.emplace(std::vector<std::string>{sleep.string(), "60"}, deep);
    writeClaude();
    writeCursor();
  }

  std::map<std::string, std::string> env() const {
    return {{"TZ", "UTC"},
            {"LC_ALL", "C"},
            {"XDG_CACHE_HOME", cache.path().string()},
            {"TIDEMARK_GROUP_CONTAINER", group.path().string()}};
  }

  void writeClaude() {
    fs::path claude = home / ".claude";
    writeFile(claude / "cache/usage.json",
              "\xEF\xBB\xBF"
              R"({"five_hour":{"utilization":42,"resets_at":"2099-06-01T15:00:00.518233+00:00"},)"
              R"("seven_day":{"utilization":7.5,"resets_at":null},"seven_day_oauth_apps":null,)"
              R"("seven_day_opus":{"utilization":63,"resets_at":"2099-06-05T10:00:00+00:00"},)"
              R"("seven_day_sonnet":{"utilization":0.0,"resets_at":null},)"
              R"("iguana_necktie":123456789012345678901234567890})");
    writeFile(claude / "sessions/one.json",
              R"({"pid":)" + std::to_string(claudeProcess->pid()) +
                  R"(,"sessionId":"0b5a6a61-3c1e-4c1b-9d7e-2f3a4b5c6d7e","cwd":")" +
                  project.string() + R"(","status":"idle","updatedAt":)" +
                  std::to_string(millisecondsAgo(5)) + "}");
    std::string folder = project.string();
    for (char& c : folder)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    writeFile(
        claude / "projects" / folder / "0b5a6a61-3c1e-4c1b-9d7e-2f3a4b5c6d7e.jsonl",
        R"({"type":"assistant","gitBranch":"main","message":{"model":"claude-opus-4-1-20250805",)"
        R"("usage":{"input_tokens":10,"cache_read_input_tokens":150000,)"
        R"("cache_creation_input_tokens":2000,"output_tokens":123456789012345678901234567890},)"
        R"("content":[{"type":"text","text":"Done: the **site** builds"}]}})"
        "\n"
        R"({"type":"assistant","gitBranch":"main","message":{"id":"m","model":"<synthetic>",)"
        R"("role":"assistant","type":"message","usage":{"input_tokens":0,"output_tokens":0,)"
        R"("cache_creation_input_tokens":0,"cache_read_input_tokens":0},"content":[)"
        R"({"type":"text","text":"Claude AI usage limit reached|1752616800"}]},)"
        R"("isApiErrorMessage":true})"
        "\n");

    writeFile(claude / "sessions/deep.json",
              R"({"pid":)" + std::to_string(deepProcess->pid()) +
                  R"(,"sessionId":"7c1d2e3f-0000-4000-8000-000000000001","cwd":")" + deep.string() +
                  R"(","status":"busy","updatedAt":)" + std::to_string(millisecondsAgo(1)) + "}");
    std::string deepFolder = deep.string();
    for (char& c : deepFolder)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    writeFile(claude / "projects" / (deepFolder.substr(0, 200) + "-k3j9x1") /
                  "7c1d2e3f-0000-4000-8000-000000000001.jsonl",
              R"({"type":"assistant","message":{"model":"claude-sonnet-4-5-20250929",)"
              R"("usage":{"input_tokens":3000},"content":[{"type":"text","text":"Deep"}]}})"
              "\n");
  }

  void writeCursor() {
    fs::path database = Credentials::cursorDatabase(home.path());
    fs::create_directories(database.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    std::string rows;
    for (const char* id : {"as-text", "as-lines", "in-a-folder", "elsewhere"})
      rows += std::string(rows.empty() ? "" : ",") + "('composerData:" + id +
              R"(', '{"composerId":")" + id + R"(","name":"Composer )" + id +
              R"(","lastUpdatedAt":)" + std::to_string(millisecondsAgo(60)) + "}')";
    exec(db,
         "create table ItemTable (key text, value blob);"
         "create table cursorDiskKV (key text, value blob);"
         "insert into cursorDiskKV values " +
             rows + ";");
    sqlite3_close(db);
    // Cursor names the folder by the path with "/" and "." made "-".
    std::string slug = project.string().substr(1);
    for (char& c : slug)
      if (c == '/' || c == '.') c = '-';
    fs::path transcripts = home / ".cursor/projects" / slug / "agent-transcripts";
    writeFile(transcripts / "as-text.txt", "user: hi\n");
    writeFile(transcripts / "as-lines.jsonl", "{}\n");
    writeFile(transcripts / "in-a-folder/in-a-folder.jsonl", "{}\n");
  }
};

TEST(ReadCommand, TodaysShapesOfClaudeCodeAndCursor) {
  TodaysShapesHome f;
  auto result = run(
      {tidemark(), "read", "--home", f.home.path().string(), "--json", "--agents", "claude,cursor"},
      f.env());
  ASSERT_EQ(result.status, 0) << result.err;
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;

  std::vector<std::string> limits;
  for (const auto& l : snapshot->limits)
    limits.push_back(l.id() + " " + std::to_string(int(l.percentUsed)));
  EXPECT_EQ(limits,
            (std::vector<std::string>{"claude|5h 42", "claude|Weekly · all models 7",
                                      "claude|Weekly · Opus 63", "claude|Weekly · Sonnet 0"}));

  std::map<std::string, Conversation> byID;
  for (const auto& c : snapshot->conversations) byID[c.id] = c;
  ASSERT_TRUE(byID.contains("0b5a6a61-3c1e-4c1b-9d7e-2f3a4b5c6d7e")) << result.out;
  const Conversation& claude = byID["0b5a6a61-3c1e-4c1b-9d7e-2f3a4b5c6d7e"];
  EXPECT_EQ(claude.project, "site.io");
  EXPECT_EQ(claude.name, "Done: the site builds");
  EXPECT_EQ(claude.contextTokens, 152010);
  EXPECT_EQ(claude.contextPercent, std::nullopt);  // the window size is not known
  EXPECT_EQ(claude.model, "Opus 4.1");
  EXPECT_EQ(claude.branch, "main");

  const Conversation& deep = byID["7c1d2e3f-0000-4000-8000-000000000001"];
  EXPECT_EQ(deep.project, std::string(120, 'b'));
  EXPECT_EQ(deep.contextTokens, 3000);
  EXPECT_EQ(deep.model, "Sonnet 4.5");

  for (const char* id : {"as-text", "as-lines", "in-a-folder"}) {
    ASSERT_TRUE(byID.contains(id)) << id << "\n" << result.out;
    EXPECT_EQ(byID[id].project, "site.io") << id;
    EXPECT_EQ(byID[id].name, std::string("Composer ") + id);
  }
  EXPECT_FALSE(byID.contains("elsewhere"));
  EXPECT_EQ(snapshot->conversations.size(), 5u);
}

TEST(ReadCommand, TheHomeIsTheHomeVariable) {
  TodaysShapesHome f;
  std::map<std::string, std::string> env = f.env();
  env["HOME"] = f.home.path().string();
  auto result = run({tidemark(), "read", "--json", "--agents", "claude"}, env);
  ASSERT_EQ(result.status, 0) << result.err;
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;
  EXPECT_EQ(snapshot->limits.size(), 4u);
  EXPECT_EQ(snapshot->conversations.size(), 2u);
}

// A home in the shapes Codex writes: an older release's report of the account's limit (no
// limit id, a reset in seconds from the line's time, windows a minute short) followed by a
// model's own limit at 0 %; one conversation interrupted and one failed; a sign-in whose access
// token has expired. In a second home the newest rollout is compressed.
struct CodexShapesHome {
  TempDir home, cache, group;
  fs::path app = home / "dev/app";
  fs::path site = home / "dev/site";
  fs::path codex = testing::sleepNamed(home / "bin", "codex");
  std::optional<Child> appProcess, siteProcess;

  CodexShapesHome() {
    fs::create_directories(app);
    fs::create_directories(site);
    appProcess.emplace(std::vector<std::string>{codex.string(), "60"}, app);
    siteProcess.emplace(std::vector<std::string>{codex.string(), "60"}, site);
    fs::path folder = home / ".codex";
    std::string id = tokenWithClaims(
        R"({"email":"me@example.com","https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})");
    writeFile(folder / "auth.json",
              R"({"auth_mode":"chatgpt","tokens":{"access_token":")" +
                  tokenWithClaims(R"({"exp":1750000000})") + R"(CODEXSECRET","id_token":")" + id +
                  R"(","refresh_token":"CODEXREFRESH","account_id":"acct-1"}})");
    writeFile(folder / "sessions" / today() / "rollout-2-site.jsonl",
              meta("codex-site", site) + event(R"({"type":"task_started"})") +
                  event(R"({"type":"error","message":"stream disconnected before completion"})"));
    writeFile(
        folder / "sessions" / today() / "rollout-3-app.jsonl",
        meta("codex-app", app) + event(R"({"type":"task_started"})") +
            event(
                R"({"type":"token_count","info":null,"rate_limits":{)"
                R"("primary":{"used_percent":35,"window_minutes":299,"resets_in_seconds":3600},)"
                R"("secondary":{"used_percent":12,"window_minutes":10079,"resets_in_seconds":86400}}})") +
            event(
                R"({"type":"token_count","info":null,"rate_limits":{"limit_id":"codex_bengalfox",)"
                R"("limit_name":"GPT-5.3-Codex-Spark","primary":{"used_percent":0,"window_minutes":300,)"
                R"("resets_at":4102444800},"secondary":{"used_percent":0,"window_minutes":10080,)"
                R"("resets_at":4102444800},"credits":null,"plan_type":"plus"}})") +
            event(R"({"type":"turn_aborted","reason":"interrupted"})"));
  }

  static std::string meta(std::string_view id, const fs::path& cwd) {
    return R"({"timestamp":"2099-06-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" +
           std::string(id) + R"(","cwd":")" + cwd.string() +
           R"("}})"
           "\n";
  }
  static std::string event(std::string_view payload) {
    return R"({"timestamp":"2099-06-01T10:00:00.000Z","type":"event_msg","payload":)" +
           std::string(payload) + "}\n";
  }
  std::map<std::string, std::string> env() const {
    return {{"TZ", "UTC"},
            {"LC_ALL", "C"},
            {"XDG_CACHE_HOME", cache.path().string()},
            {"TIDEMARK_GROUP_CONTAINER", group.path().string()}};
  }
};

TEST(ReadCommand, TodaysShapesOfCodex) {
  CodexShapesHome f;
  auto result =
      run({tidemark(), "read", "--home", f.home.path().string(), "--json", "--agents", "codex"},
          f.env());
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& secret : secrets) EXPECT_EQ(result.out.find(secret), std::string::npos);
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;

  std::vector<std::string> limits;
  for (const auto& l : snapshot->limits)
    limits.push_back(l.id() + " " + std::to_string(int(l.percentUsed)) + " " +
                     (l.resetsAt ? ISODate::format(*l.resetsAt) : "-") + " " +
                     std::to_string(int(l.windowLength.value_or(0))) + " " +
                     l.fullName.value_or("-"));
  EXPECT_EQ(limits, (std::vector<std::string>{
                        "codex|5h 35 2099-06-01T11:00:00Z 18000 -",
                        "codex|5h · Spark 0 2100-01-01T00:00:00Z 18000 GPT-5.3-Codex-Spark",
                        "codex|Weekly 12 2099-06-02T10:00:00Z 604800 -",
                        "codex|Weekly · Spark 0 2100-01-01T00:00:00Z 604800 GPT-5.3-Codex-Spark"}));
  // The expired sign-in still names the account.
  EXPECT_EQ(snapshot->identities.at(Agent::codex),
            (Identity{"Plus", "me@example.com", std::nullopt, "acct-1"}));

  std::map<std::string, Conversation> byID;
  for (const auto& c : snapshot->conversations) byID[c.id] = c;
  ASSERT_EQ(byID.size(), 2u) << result.out;
  EXPECT_FALSE(byID["codex-app"].isBusy);   // interrupted
  EXPECT_FALSE(byID["codex-site"].isBusy);  // failed
  EXPECT_EQ(byID["codex-app"].pid, f.appProcess->pid());
}

TEST(ReadCommand, ACompressedNewestRollout) {
  TempDir home, cache, group;
  std::string text =
      CodexShapesHome::meta("old", home / "dev/app") +
      CodexShapesHome::event(
          R"({"type":"token_count","info":null,"rate_limits":{"limit_id":"codex",)"
          R"("primary":{"used_percent":64.5,"window_minutes":43200,"resets_at":4102444800},)"
          R"("secondary":null,"credits":null,"plan_type":"free"}})");
  fs::path rollout = home / ".codex/sessions/2026/11/02/rollout-2026-11-02T08-00-00-x.jsonl.zst";
  writeFile(home / ".codex/sessions/2026/11/01/rollout-2026-11-01T08-00-00-y.jsonl", "");
  writeFile(rollout, testing::zstdCompressed(text));
  std::map<std::string, std::string> env = {{"TZ", "UTC"},
                                            {"LC_ALL", "C"},
                                            {"XDG_CACHE_HOME", cache.path().string()},
                                            {"TIDEMARK_GROUP_CONTAINER", group.path().string()}};
  auto result =
      run({tidemark(), "read", "--home", home.path().string(), "--json", "--agents", "codex"}, env);
  ASSERT_EQ(result.status, 0) << result.err;
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;
  ASSERT_EQ(snapshot->limits.size(), 1u) << result.out;
  EXPECT_EQ(snapshot->limits[0].id(), "codex|Monthly");
  EXPECT_EQ(snapshot->limits[0].percentUsed, 64.5);
  EXPECT_EQ(snapshot->identities.at(Agent::codex).plan, "Free");

  auto decoded = run({tidemark(), "decode", "codex-rollout", rollout.string()});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(
      decoded.out,
      R"({"limits":[{"agent":"codex","title":"Monthly","percentUsed":64.5,)"
      R"("resetsAt":"2100-01-01T00:00:00Z","windowLength":2592000}],"identity":{"plan":"Free"}})"
      "\n");
  writeFile(home / "bad.jsonl.zst", "not zstd\n");
  auto bad = run({tidemark(), "decode", "codex-rollout", (home / "bad.jsonl.zst").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "tidemark decode: " + (home / "bad.jsonl.zst").string() +
                         " is not zstd-compressed UTF-8 text\n");
}

TEST(ReadCommand, DecodeCodexRolloutAndSession) {
  FixtureHome f;
  std::string rollout = (f.home / ".codex/sessions" / today() / "rollout-a.jsonl").string();
  auto reading = run({tidemark(), "decode", "codex-rollout", rollout});
  ASSERT_EQ(reading.status, 0) << reading.err;
  EXPECT_EQ(
      reading.out,
      R"({"limits":[{"agent":"codex","title":"5h","percentUsed":12,"resetsAt":"2100-01-01T00:00:00Z",)"
      R"("windowLength":18000},{"agent":"codex","title":"Weekly","percentUsed":40,)"
      R"("windowLength":604800}],"credits":{"balance":12.5,"currency":"","isUnlimited":false},)"
      R"("identity":{"plan":"Pro"}})"
      "\n");
  auto session = run({tidemark(), "decode", "codex-session", rollout});
  ASSERT_EQ(session.status, 0) << session.err;
  EXPECT_EQ(session.out,
            R"({"isBusy":true,"lastSaid":"Fix the tests","model":"gpt-5-codex","effort":"high",)"
            R"("contextPercent":47.60061919504644,"contextTokens":123000})"
            "\n");

  writeFile(f.home / "bad.jsonl", "\xff\xfe");
  EXPECT_EQ(run({tidemark(), "decode", "codex-session", (f.home / "bad.jsonl").string()}).status,
            1);
  EXPECT_EQ(run({tidemark(), "decode", "codex-rollout", (f.home / "none").string()}).status, 1);
}

TEST(ReadCommand, DecodeGeminiSessionQuotaAndStatusFeed) {
  testing::TempDir home;
  // Cut from what Gemini CLI 0.72.0 wrote: its context block, a prompt, the answer, and the
  // summary the next session added.
  writeFile(
      home / "session.jsonl",
      R"({"sessionId":"bd4fc98d","projectHash":"2c30","startTime":"2027-01-02T03:11:51.484Z",)"
      R"("lastUpdated":"2027-01-02T03:11:51.484Z","kind":"main"})"
      "\n"
      R"({"id":"d0","timestamp":"2027-01-02T03:11:51.485Z","type":"user",)"
      R"("content":[{"text":"<session_context>\nThis is the Gemini CLI.\n</session_context>"}]})"
      "\n"
      R"({"id":"e2","timestamp":"2027-01-02T03:11:51.571Z","type":"user","content":[{"text":"say hello"}]})"
      "\n"
      R"({"id":"7d","timestamp":"2027-01-02T03:11:51.628Z","type":"gemini","content":"Hello.",)"
      R"("tokens":{"input":262144,"output":12,"cached":0,"total":262156},"model":"gemini-2.5-pro"})"
      "\n"
      R"({"$set":{"lastUpdated":"2027-01-02T03:11:51.629Z"}})"
      "\n"
      R"({"$set":{"summary":"Saying hello"}})"
      "\n");
  auto session = run({tidemark(), "decode", "gemini-session", (home / "session.jsonl").string()});
  ASSERT_EQ(session.status, 0) << session.err;
  EXPECT_EQ(session.out,
            R"({"isBusy":false,"id":"bd4fc98d","name":"Saying hello","model":"gemini-2.5-pro",)"
            R"("contextPercent":25,"contextTokens":262144,"lastActivity":"2027-01-02T03:11:51Z"})"
            "\n");

  writeFile(home / "quota.json",
            R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.75,)"
            R"("resetTime":"2100-01-01T00:00:00Z","tokenType":"REQUESTS"}]})");
  auto quota = run({tidemark(), "decode", "gemini-quota", (home / "quota.json").string()});
  ASSERT_EQ(quota.status, 0) << quota.err;
  EXPECT_EQ(
      quota.out,
      R"({"limits":[{"agent":"gemini","title":"Daily · 2.5 Pro","percentUsed":25,)"
      R"("resetsAt":"2100-01-01T00:00:00Z","windowLength":86400,"fullName":"gemini-2.5-pro"}]})"
      "\n");

  writeFile(home / "incidents.json", "[]");
  auto feed = run(
      {tidemark(), "decode", "status", (home / "incidents.json").string(), "--agent", "gemini"});
  ASSERT_EQ(feed.status, 0) << feed.err;
  EXPECT_NE(feed.out.find(R"("level":"operational")"), std::string::npos) << feed.out;
  auto notFeed =
      run({tidemark(), "decode", "status", (home / "quota.json").string(), "--agent", "gemini"});
  EXPECT_EQ(notFeed.status, 1);
  EXPECT_EQ(notFeed.err, "tidemark decode: " + (home / "quota.json").string() +
                             " is not Google's status feed\n");
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

// Claude Code's status line records the account's windows and the session's window size in the
// state folder; tidemark read takes both.
TEST(ReadCommand, TheStatusLineRecordReachesTheReading) {
  FixtureHome f;
  std::filesystem::last_write_time(
      f.home / ".claude/cache/usage.json",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const long long reset = testing::inAnHour();
  std::string input =
      R"({"session_id":"s-1","model":{"id":"claude-opus-4-1","display_name":"Opus"},)"
      R"("context_window":{"context_window_size":1000000},)"
      R"("rate_limits":{"five_hour":{"used_percentage":23,"resets_at":)" +
      std::to_string(reset) + "}}}";
  auto line = testing::runWithInput({tidemark(), "statusline"}, input, f.env());
  ASSERT_EQ(line.status, 0) << line.err;

  auto result = run({tidemark(), "read", "--home", f.home.path().string(), "--json"}, f.env());
  ASSERT_EQ(result.status, 0) << result.err;
  std::optional<Snapshot> snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot) << result.out;
  std::vector<std::string> limits;
  for (const auto& l : snapshot->limitsFor(Agent::claude))
    limits.push_back(l.id() + " " + std::to_string(int(l.percentUsed)));
  // The recorded 5h replaces the older file's; the file's weekly window stays.
  EXPECT_EQ(limits, (std::vector<std::string>{"claude|5h 23", "claude|Weekly · all models 7"}));
  EXPECT_EQ(snapshot->limitsFor(Agent::claude)[0].resetsAt, dateFromSeconds(double(reset)));
  for (const auto& c : snapshot->conversations)
    if (c.agent == Agent::claude) {
      ASSERT_TRUE(c.contextPercent);
      EXPECT_NEAR(*c.contextPercent, 15.201, 1e-9);  // 152010 tokens of a million
    }
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

// `read --json --follow`, as the daemon of another machine follows it over SSH: a line per new
// reading, no e-mail or name unless asked for, and a clean end when its reader goes.
TEST(ReadCommand, FollowPrintsEachNewReadingAndEndsWithItsReader) {
  FixtureHome f;
  std::vector<std::string> argv{tidemark(), "read",    "--home", f.home.path().string(),
                                "--json",   "--follow"};
  testing::OutputLines follow(argv, f.env());
  auto first = follow.next();
  ASSERT_TRUE(first);
  f.expectNoSecretIn(*first, "the followed line");
  EXPECT_EQ(first->find("me@example.com"), std::string::npos) << *first;
  EXPECT_EQ(first->find("Me Myself"), std::string::npos) << *first;
  auto reading = SnapshotJson::decode(*first);
  ASSERT_TRUE(reading) << *first;
  // The account is carried by its id, never by its e-mail.
  EXPECT_EQ(reading->identities.at(Agent::claude), (Identity{.plan = "Max 20x", .accountId = "u"}));
  EXPECT_EQ(reading->limitsFor(Agent::claude).at(0).percentUsed, 42);

  writeFile(f.home / ".claude/cache/usage.json",
            R"({"five_hour":{"utilization":55,"resets_at":"2099-06-01T15:00:00Z"}})");
  auto second = follow.next();
  ASSERT_TRUE(second);
  auto changed = SnapshotJson::decode(*second);
  ASSERT_TRUE(changed) << *second;
  EXPECT_EQ(changed->limitsFor(Agent::claude).at(0).percentUsed, 55);

  follow.closeReader();
  EXPECT_EQ(follow.exitWithin(std::chrono::seconds(10)), 0);

  argv.push_back("--identities");
  testing::OutputLines withIdentities(argv, f.env());
  auto identified = withIdentities.next();
  ASSERT_TRUE(identified);
  EXPECT_NE(identified->find("me@example.com"), std::string::npos) << *identified;
  f.expectNoSecretIn(*identified, "the followed line with identities");

  for (std::vector<std::string> wrong : {std::vector<std::string>{"--follow"},
                                         {"--json", "--identities"},
                                         {"--json", "--follow", "--write"}}) {
    wrong.insert(wrong.begin(), {tidemark(), "read"});
    EXPECT_EQ(run(wrong, f.env()).status, 2) << wrong.back();
  }
}

}  // namespace
}  // namespace tidemark
