// The readers against damaged homes: every file and folder an agent reader opens is replaced,
// one at a time, by a damaged one (cut short, binary garbage, invalid UTF-8, a 100 MB line
// without a line feed, a symbolic-link loop, a folder, a FIFO, a device that never ends), and
// the reader must give what it gives when that file is missing: only what the file concerns is
// left out, nothing crashes, nothing blocks. Then files that change while they are read, corrupt
// databases, and processes that end between being listed and being read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/CursorReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using namespace std::chrono_literals;
using tidemark::testing::Child;
using tidemark::testing::TempDir;
using tidemark::testing::tokenWithClaims;
using tidemark::testing::writeFile;

namespace {

const Date now = currentDate();
constexpr int64_t claudePID = 4242;
constexpr int64_t codexPID = 4343;
constexpr int64_t cursorPID = 4444;

enum class Fault { truncated, garbage, invalidUtf8, hugeLine, symlinkLoop, folder, fifo, device };

const char* name(Fault fault) {
  switch (fault) {
    case Fault::truncated:
      return "cut short";
    case Fault::garbage:
      return "binary garbage";
    case Fault::invalidUtf8:
      return "invalid UTF-8";
    case Fault::hugeLine:
      return "a 100 MB line without a line feed";
    case Fault::symlinkLoop:
      return "a symbolic-link loop";
    case Fault::folder:
      return "a folder";
    case Fault::fifo:
      return "a FIFO";
    case Fault::device:
      return "a device that never ends";
  }
  return "?";
}

const std::vector<Fault> allFaults = {Fault::truncated, Fault::garbage,     Fault::invalidUtf8,
                                      Fault::hugeLine,  Fault::symlinkLoop, Fault::folder,
                                      Fault::fifo,      Fault::device};

// Bytes of every value, line feeds and zero bytes among them; the same on every run.
std::string garbage() {
  std::mt19937 random(9);
  std::string bytes(4096, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// 100 MB that begin like a JSON document and never end a line.
const std::string& hugeLine() {
  static const std::string line = [] {
    std::string text = R"({"type":"assistant","message":{"content":")";
    text.resize(100 << 20, 'x');
    return text;
  }();
  return line;
}

// Replaces what is at `path` (a file with the text `good`, or a folder) with the fault.
void plant(Fault fault, const fs::path& path, const std::string& good) {
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  switch (fault) {
    case Fault::truncated: {
      // Half of the first line: a JSON Lines file keeps no whole line either.
      size_t line = std::min(good.find('\n'), good.size());
      writeFile(path, good.substr(0, line / 2));
      break;
    }
    case Fault::garbage:
      writeFile(path, garbage());
      break;
    case Fault::invalidUtf8: {
      // An invalid byte inside the first line's first text.
      std::string bad = good;
      size_t quote = bad.find('"');
      bad.insert(quote == std::string::npos ? 0 : quote + 1, "\xff\xfe");
      writeFile(path, bad);
      break;
    }
    case Fault::hugeLine:
      writeFile(path, hugeLine());
      break;
    case Fault::symlinkLoop:
      fs::create_symlink(path.filename(), path);
      break;
    case Fault::folder:
      fs::create_directory(path);
      break;
    case Fault::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Fault::device:
      fs::create_symlink("/dev/zero", path);
      break;
  }
}

// Runs `read` on a thread of its own; a read that has not ended within the time limit fails
// the test (a FIFO opened for reading blocks until a writer comes, which never does). `read`
// holds copies of what it uses, since a blocked thread outlives the test.
template <class Read>
auto withinTimeLimit(Read read) -> std::optional<decltype(read())> {
  using Result = decltype(read());
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  std::thread([promise, read] { promise->set_value(read()); }).detach();
  if (future.wait_for(60s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// For each of `sources` (files and folders that a family of readers opens, relative to the
// home folder) and each fault: the readers of a home whose source has that fault give what they
// give when the source is missing. A file's fault starts from the text `makeHome` wrote.
template <class Outcome>
void expectFaultsLeaveOutOnlyTheirSource(const std::vector<std::string>& sources,
                                         const std::function<void(const fs::path&)>& makeHome,
                                         const std::function<Outcome(const fs::path&)>& readHome,
                                         const std::vector<Fault>& faults = allFaults) {
  for (const std::string& source : sources) {
    TempDir missingHome;
    makeHome(missingHome.path());
    fs::remove_all(missingHome / source);
    Outcome missing = readHome(missingHome.path());

    for (Fault fault : faults) {
      SCOPED_TRACE(source + " is " + name(fault));
      TempDir home;
      makeHome(home.path());
      std::string good;
      if (fs::is_regular_file(home / source)) good = tidemark::testing::readFile(home / source);
      plant(fault, home / source, good);
      std::optional<Outcome> damaged =
          withinTimeLimit([readHome, at = home.path()] { return readHome(at); });
      ASSERT_TRUE(damaged.has_value()) << "the reader blocked";
      EXPECT_EQ(*damaged, missing);
    }
  }
}

// A damaged file may still have a modification date, and the readers pass it on.
Reading withoutDate(Reading reading) {
  reading.written.reset();
  return reading;
}

// ---- Claude Code

const std::string claudeUsage =
    R"({"five_hour":{"utilization":42,"resets_at":"2025-06-01T15:00:00Z"},)"
    R"("seven_day":{"utilization":7.5},"spend":{"balance":{"amount_minor":1250}}})";
const std::string claudeAccount = R"({"oauthAccount":{"emailAddress":"me@example.com"}})";
const std::string claudeSession =
    R"({"pid":4242,"sessionId":"s1","cwd":"/w/app","name":"Named","status":"busy",)"
    R"("updatedAt":1750000000000})";
const std::string claudeTranscript =
    R"({"type":"user","gitBranch":"main","message":{"content":[{"type":"text","text":"Fix it"}]}})"
    "\n"
    R"({"type":"assistant","effort":"high","message":{"model":"claude-opus-4-1-20250805",)"
    R"("content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":900}}})"
    "\n";
const std::string claudeCredentials =
    R"({"claudeAiOauth":{"accessToken":"claude-token","subscriptionType":"max"}})";

void makeClaudeHome(const fs::path& home) {
  writeFile(home / ".claude/cache/usage.json", claudeUsage);
  writeFile(home / ".claude.json", claudeAccount);
  writeFile(home / ".claude/sessions/1.json", claudeSession);
  writeFile(home / ".claude/projects/-w-app/s1.jsonl", claudeTranscript);
  writeFile(home / ".claude/.credentials.json", claudeCredentials);
}

struct ClaudeOutcome {
  Reading reading;
  std::vector<Conversation> conversations;
  std::optional<Credentials::Claude> signIn;
  bool operator==(const ClaudeOutcome&) const = default;
};

void PrintTo(const ClaudeOutcome& o, std::ostream* os) {
  *os << o.reading.limits.size() << " limits, " << o.conversations.size() << " conversations"
      << (o.conversations.empty() ? "" : " (" + o.conversations[0].name + ")")
      << (o.signIn ? ", signed in" : ", not signed in");
}

ClaudeOutcome readClaude(const fs::path& home) {
  auto noSecret = [](std::string_view) { return std::optional<std::string>(); };
  return {withoutDate(ClaudeReader::read(home / ".claude", home)),
          ClaudeReader::conversations(
              home / ".claude", [](int64_t pid) { return pid == claudePID; },
              [](int64_t) { return std::optional<int64_t>(7); }),
          Credentials::claude(home, noSecret, now)};
}

TEST(ReaderFaults, ClaudeFilesLeaveOutOnlyWhatTheyConcern) {
  TempDir check;
  makeClaudeHome(check.path());
  ClaudeOutcome good = readClaude(check.path());
  ASSERT_EQ(good.reading.limits.size(), 2u);
  ASSERT_EQ(good.conversations.size(), 1u);
  ASSERT_EQ(good.conversations[0].name, "Done.");
  ASSERT_TRUE(good.signIn);

  expectFaultsLeaveOutOnlyTheirSource<ClaudeOutcome>(
      {".claude/cache/usage.json", ".claude.json", ".claude/sessions/1.json",
       ".claude/projects/-w-app/s1.jsonl", ".claude/.credentials.json", ".claude/sessions",
       ".claude/projects"},
      makeClaudeHome, readClaude);
}

// ---- Codex

// Today's day folder, as Codex names it.
std::string today() {
  time_t seconds = static_cast<time_t>(std::floor(secondsSince1970(now)));
  tm local{};
  localtime_r(&seconds, &local);
  char day[32];
  std::strftime(day, sizeof day, "%Y/%m/%d", &local);
  return day;
}

const std::string codexRollout =
    R"({"type":"session_meta","payload":{"id":"r1","cwd":"/w/site","git":{"branch":"dev"}}})"
    "\n"
    R"({"type":"turn_context","payload":{"model":"gpt-5-codex","effort":"high"}})"
    "\n"
    R"({"type":"event_msg","payload":{"type":"task_started"}})"
    "\n"
    R"({"type":"response_item","payload":{"type":"message","role":"user",)"
    R"("content":[{"type":"input_text","text":"Ship it"}]}})"
    "\n"
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"model_context_window":1000,)"
    R"("last_token_usage":{"input_tokens":100,"output_tokens":50}},"rate_limits":{"primary":)"
    R"({"used_percent":12,"window_minutes":300,"resets_at":1750000000},"plan_type":"pro"}}})"
    "\n";

std::string codexAuth() {
  return R"({"tokens":{"access_token":")" + tokenWithClaims(R"({"exp":99999999999})") +
         R"(","id_token":")" + tokenWithClaims(R"({"email":"me@example.com"})") + R"("}})";
}

void makeCodexHome(const fs::path& home) {
  writeFile(home / ".codex/sessions" / today() / "rollout-1.jsonl", codexRollout);
  writeFile(home / ".codex/auth.json", codexAuth());
}

struct CodexOutcome {
  Reading reading;
  std::vector<Conversation> conversations;
  std::optional<Credentials::Codex> signIn;
  bool operator==(const CodexOutcome&) const = default;
};

void PrintTo(const CodexOutcome& o, std::ostream* os) {
  *os << o.reading.limits.size() << " limits, " << o.conversations.size() << " conversations"
      << (o.signIn ? ", signed in" : ", not signed in");
}

CodexOutcome readCodex(const fs::path& home) {
  std::vector<Conversation> conversations = CodexReader::conversations(
      home / ".codex", {{.pid = codexPID, .path = "/usr/bin/codex", .cwd = "/w/site"}}, now,
      [](int64_t) { return std::optional<int64_t>(8); });
  for (Conversation& c : conversations) c.lastActivity.reset();
  return {withoutDate(CodexReader::read(home / ".codex", now)), std::move(conversations),
          Credentials::codex(home, now)};
}

TEST(ReaderFaults, CodexFilesLeaveOutOnlyWhatTheyConcern) {
  TempDir check;
  makeCodexHome(check.path());
  CodexOutcome good = readCodex(check.path());
  ASSERT_EQ(good.reading.limits.size(), 1u);
  ASSERT_EQ(good.reading.identity.email, "me@example.com");
  ASSERT_EQ(good.conversations.size(), 1u);
  ASSERT_EQ(good.conversations[0].name, "Ship it");

  expectFaultsLeaveOutOnlyTheirSource<CodexOutcome>(
      {".codex/sessions/" + today() + "/rollout-1.jsonl", ".codex/auth.json",
       ".codex/sessions/" + today(), ".codex/sessions"},
      makeCodexHome, readCodex);
}

// ---- Cursor

std::string composer(std::string_view id) {
  return R"({"composerId":")" + std::string(id) + R"(","status":"generating","name":"Pane"})";
}

void writeDatabase(const fs::path& path) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "create table ItemTable (key text unique on conflict replace, value blob);"
      "create table cursorDiskKV (key text unique on conflict replace, value blob);"
      "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro'),"
      " ('cursorAuth/cachedEmail', 'me@example.com'), ('cursorAuth/accessToken', '" +
      tokenWithClaims(R"({"sub":"auth0|u1","exp":99999999999})") +
      "');"
      "insert into cursorDiskKV values ('composerData:c1', '" +
      composer("c1") + "');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

void makeCursorHome(const fs::path& home) {
  writeDatabase(Credentials::cursorDatabase(home));
  writeFile(home / ".cursor/projects/w-pane/agent-transcripts/c1", "");
}

struct CursorOutcome {
  Reading reading;
  std::vector<Conversation> conversations;
  std::optional<std::string> cookie;
  bool operator==(const CursorOutcome&) const = default;
};

void PrintTo(const CursorOutcome& o, std::ostream* os) {
  *os << (o.reading.identity.isEmpty() ? "no identity, " : "identity, ") << o.conversations.size()
      << " conversations" << (o.cookie ? ", signed in" : ", not signed in");
}

CursorOutcome readCursor(const fs::path& home) {
  return {CursorReader::read(home), CursorReader::conversations(home, now, cursorPID),
          Credentials::cursorSessionCookie(home, now)};
}

const std::string database = ".config/Cursor/User/globalStorage/state.vscdb";

class CursorFaults : public ::testing::Test {
 protected:
  // The database copies go to a folder of the test's own, which must be empty afterwards.
  void SetUp() override { setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); }
  void TearDown() override {
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(cache.path()))
      if (!entry.is_directory()) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.size() << " copies left, first " << left[0];
    unsetenv("XDG_CACHE_HOME");
  }
  TempDir cache;
};

TEST_F(CursorFaults, CursorFilesLeaveOutOnlyWhatTheyConcern) {
  ASSERT_EQ(Credentials::cursorDatabase("/h"), "/h/" + database);
  TempDir check;
  makeCursorHome(check.path());
  CursorOutcome good = readCursor(check.path());
  ASSERT_EQ(good.reading.identity.email, "me@example.com");
  ASSERT_EQ(good.conversations.size(), 1u);
  ASSERT_TRUE(good.cookie);

  // A database is no text: no line to cut, no UTF-8 to spoil.
  expectFaultsLeaveOutOnlyTheirSource<CursorOutcome>(
      {database, ".cursor/projects", ".cursor/projects/w-pane/agent-transcripts"}, makeCursorHome,
      readCursor,
      {Fault::truncated, Fault::garbage, Fault::symlinkLoop, Fault::folder, Fault::fifo,
       Fault::device});
}

TEST_F(CursorFaults, CorruptDatabasesGiveNothingAndLeaveNoCopy) {
  TempDir check;
  makeCursorHome(check.path());
  std::string good = tidemark::testing::readFile(check / database);
  ASSERT_GT(good.size(), 4096u);
  TempDir emptyHome;
  CursorOutcome nothing = readCursor(emptyHome.path());

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"only the header", good.substr(0, 100)},
      {"the first page alone", good.substr(0, 4096)},
      {"the header, then garbage", good.substr(0, 100) + garbage()},
      {"every page after the first overwritten",
       good.substr(0, 4096) + std::string(good.size() - 4096, '\x5a')},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    makeCursorHome(home.path());
    writeFile(home / database, c.bytes);
    std::optional<CursorOutcome> damaged =
        withinTimeLimit([at = home.path()] { return readCursor(at); });
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, nothing);
  }

  // A write-ahead log of garbage beside a good database is not SQLite's: it is ignored.
  TempDir home;
  makeCursorHome(home.path());
  writeFile(home / (database + "-wal"), garbage());
  EXPECT_EQ(readCursor(home.path()), readCursor(check.path()));
}

// ---- Files that change while they are read

TEST(ReaderFaults, FilesThatGrowOrVanishWhileTheyAreRead) {
  TempDir home;
  makeClaudeHome(home.path());
  makeCodexHome(home.path());
  const fs::path transcript = home / ".claude/projects/-w-app/s1.jsonl";
  const fs::path rollout = home / ".codex/sessions" / today() / "rollout-1.jsonl";
  const fs::path usage = home / ".claude/cache/usage.json";
  const fs::path session = home / ".claude/sessions/1.json";

  std::atomic<bool> stop = false;
  // Appends lines, sometimes cut in the middle, to the growing files.
  std::thread grow([&] {
    std::ofstream t(transcript, std::ios::app), r(rollout, std::ios::app);
    for (int i = 0; !stop; ++i) {
      std::string line = claudeTranscript.substr(0, claudeTranscript.find('\n') + 1);
      t << (i % 3 ? line : line.substr(0, 17)) << std::flush;
      r << (i % 3 ? codexRollout.substr(codexRollout.rfind('{', codexRollout.size() - 2))
                  : std::string(R"({"type":"event_msg","pay)"))
        << std::flush;
    }
  });
  // Deletes the whole files and writes them again.
  std::thread vanish([&] {
    for (int i = 0; !stop; ++i) {
      fs::remove(i % 2 ? usage : session);
      writeFile(i % 2 ? usage : session, i % 2 ? claudeUsage : claudeSession);
    }
  });

  for (int i = 0; i < 200; ++i) {
    ClaudeOutcome claude = readClaude(home.path());
    ASSERT_LE(claude.conversations.size(), 1u);
    ASSERT_TRUE(claude.reading.limits.empty() || claude.reading.limits.size() == 2u);
    CodexOutcome codex = readCodex(home.path());
    ASSERT_LE(codex.conversations.size(), 1u);
  }
  stop = true;
  grow.join();
  vanish.join();
}

// ---- Processes that end between being listed and being read

TEST(ReaderFaults, ProcessesThatEndWhileTheyAreLookedAt) {
  TempDir bin;
  fs::path codex = tidemark::testing::sleepNamed(bin.path(), "codex");
  std::atomic<bool> stop = false;
  // Short-lived codex processes, started and reaped one after another.
  std::thread churn([&] {
    while (!stop) {
      Child child({codex.string(), "0.01"}, bin.path());
      child.wait();
    }
  });
  for (int i = 0; i < 300; ++i) {
    for (const RunningProcess& p : ProcessTree::processesWhosePathContains(bin.path().string())) {
      EXPECT_EQ(p.path, codex.string());
      EXPECT_FALSE(p.cwd.empty());
      // The process may be gone by now: each answer is then simply absent.
      ProcessTree::parentPID(p.pid);
      ProcessTree::owningApplicationPID(p.pid);
    }
  }
  stop = true;
  churn.join();

  // A process listed alive and gone when its conversation is made: the conversation stays,
  // without an application.
  Child ended({codex.string(), "30"}, bin.path());
  RunningProcess listed{.pid = ended.pid(), .path = codex.string(), .cwd = "/w/site"};
  ::kill(ended.pid(), SIGKILL);
  ended.wait();
  EXPECT_FALSE(ProcessTree::isRunning(listed.pid));
  EXPECT_EQ(ProcessTree::parentPID(listed.pid), std::nullopt);
  EXPECT_EQ(ProcessTree::owningApplicationPID(listed.pid), std::nullopt);

  TempDir home;
  makeCodexHome(home.path());
  std::vector<Conversation> found = CodexReader::conversations(home / ".codex", {listed}, now);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, listed.pid);
  EXPECT_EQ(found[0].appPID, std::nullopt);

  // A Claude session whose process has ended gives no conversation.
  makeClaudeHome(home.path());
  writeFile(home / ".claude/sessions/1.json",
            R"({"pid":)" + std::to_string(listed.pid) + R"(,"sessionId":"s1","cwd":"/w/app"})");
  EXPECT_TRUE(ClaudeReader::conversations(home / ".claude").empty());
}

}  // namespace
