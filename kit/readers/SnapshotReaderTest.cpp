#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <set>

#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

const Date now = dateFromSeconds(1'750'000'000);

// Cursor's state database under `home`, in write-ahead-log mode with nothing checkpointed, held
// open as the editor holds it; `rows` is run after the tables are made.
struct LiveCursorDatabase {
  sqlite3* db = nullptr;
  LiveCursorDatabase(const fs::path& home, const std::string& rows) {
    fs::path database = Credentials::cursorDatabase(home);
    fs::create_directories(database.parent_path());
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    exec(
        "pragma journal_mode=wal; pragma wal_autocheckpoint=0;"
        "create table ItemTable (key text, value blob);"
        "create table cursorDiskKV (key text, value blob);" +
        rows);
  }
  ~LiveCursorDatabase() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
};

TEST(SnapshotReader, NoAgentsGiveAnEmptySnapshotReadNow) {
  TempDir home;
  writeFile(home / ".claude/cache/usage.json", R"({"five_hour":{"utilization":42}})");
  EXPECT_EQ(SnapshotReader::read({}, now, home.path()), Snapshot{.readAt = now});
}

TEST(SnapshotReader, AnAgentWithoutAFolderContributesNothing) {
  TempDir home;
  writeFile(home / ".claude.json", R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
  EXPECT_EQ(SnapshotReader::read({Agent::claude}, now, home.path()), Snapshot{.readAt = now});

  // With the folder, the same account file gives an identity.
  fs::create_directories(home / ".claude");
  Snapshot snapshot = SnapshotReader::read({Agent::claude}, now, home.path());
  EXPECT_EQ(snapshot.identities.at(Agent::claude).email, "me@example.com");
}

TEST(SnapshotReader, AgentsAreTakenInTheOrderGiven) {
  TempDir home;
  writeFile(home / ".claude/cache/usage.json", R"({"five_hour":{"utilization":42}})");
  writeFile(home / ".codex/sessions/2025/06/15/rollout-a.jsonl",
            R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":)"
            R"({"primary":{"used_percent":12,"window_minutes":300},"plan_type":"plus"}}})"
            "\n");
  Snapshot snapshot = SnapshotReader::read({Agent::codex, Agent::claude}, now, home.path());
  ASSERT_EQ(snapshot.limits.size(), 2u);
  EXPECT_EQ(snapshot.limits[0].id(), "codex|5h");
  EXPECT_EQ(snapshot.limits[1].id(), "claude|5h");
  EXPECT_EQ(snapshot.identities.at(Agent::codex).plan, "Plus");
  EXPECT_TRUE(snapshot.lastWritten.contains(Agent::codex));
  EXPECT_TRUE(snapshot.accounts.empty());
}

// The 5h window's percent of the agent in the snapshot; -1 without one.
double fiveHour(const Snapshot& s, Agent agent) {
  for (const UsageLimit& l : s.limitsFor(agent))
    if (l.title == "5h") return l.percentUsed;
  return -1;
}

TEST(SnapshotReader, AnotherHomesFoldersAreReadAndTheStatusLineCountsForEachSessionsHome) {
  TempDir home, state;
  tidemark::testing::ScopedVariable container("TIDEMARK_GROUP_CONTAINER", state.path().c_str());
  const fs::path work = home / "work/.claude", workCodex = home / "work/.codex";
  writeFile(home / ".claude/cache/usage.json", R"({"five_hour":{"utilization":42}})");
  writeFile(work / "cache/usage.json", R"({"five_hour":{"utilization":70}})");
  writeFile(work / ".claude.json", R"({"oauthAccount":{"emailAddress":"me@work.example"}})");
  writeFile(workCodex / "sessions/2025/06/15/rollout-a.jsonl",
            R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":)"
            R"({"primary":{"used_percent":12,"window_minutes":300}}}})"
            "\n");
  const SnapshotReader::Folders folders = {{Agent::claude, work}, {Agent::codex, workCodex}};
  SnapshotReader::Memo memo;
  Snapshot other =
      SnapshotReader::read({Agent::claude, Agent::codex}, now, home.path(), memo, folders);
  EXPECT_EQ(fiveHour(other, Agent::claude), 70);
  EXPECT_EQ(other.identities.at(Agent::claude).email, "me@work.example");
  EXPECT_EQ(fiveHour(other, Agent::codex), 12);
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::codex}, now, home.path()), Agent::codex), -1);

  // The status line's windows, newer than both usage files, are the work home's when its last
  // session was one of that home, else the usual folder's.
  ClaudeStatusLine::Record record{
      .windowsAt = currentDate() + Seconds(3600),
      .windows = {{.agent = Agent::claude, .title = "5h", .percentUsed = 99}},
      .sessions = {
          {.id = "s", .transcriptPath = (work / "projects/p/s.jsonl").string(), .at = now}}};
  ASSERT_FALSE(record.write(state.path()));
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path(), memo, folders),
                     Agent::claude),
            99);
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path()), Agent::claude), 42);
  record.sessions.front().transcriptPath.reset();
  ASSERT_FALSE(record.write(state.path()));
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path(), memo, folders),
                     Agent::claude),
            70);
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path()), Agent::claude), 99);

  // With sessions of both folders running, each input names its folder by its transcript: each
  // folder keeps its own windows, whichever input came last.
  auto input = [](const fs::path& folder, double percent) {
    return ClaudeStatusLine::Input{
        .transcriptPath = (folder / "projects/p/s.jsonl").string(),
        .windows = {{.agent = Agent::claude, .title = "5h", .percentUsed = percent}}};
  };
  const Date later = currentDate() + Seconds(3600);
  record = ClaudeStatusLine::Record::updated(std::nullopt, input(work, 61), later);
  record = ClaudeStatusLine::Record::updated(record, input(home / ".claude", 17), later);
  ASSERT_FALSE(record.write(state.path()));
  ASSERT_EQ(ClaudeStatusLine::Record::read(state.path())->folders.size(), 2u);
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path(), memo, folders),
                     Agent::claude),
            61);
  EXPECT_EQ(fiveHour(SnapshotReader::read({Agent::claude}, now, home.path()), Agent::claude), 17);
}

TEST(SnapshotReader, CursorConversationsWithoutARunningEditor) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  fs::path database = Credentials::cursorDatabase(home.path());
  fs::create_directories(database.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  std::string composer = R"({"composerId":"c1","name":"Rename the pane","lastUpdatedAt":)" +
                         std::to_string((1'750'000'000 - 600) * 1000LL) + "}";
  std::string sql =
      "pragma journal_mode=wal;"
      "create table ItemTable (key text, value blob); create table cursorDiskKV (key text, value "
      "blob);"
      "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro');"
      "insert into cursorDiskKV values ('composerData:c1', '" +
      composer + "');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  writeFile(home / ".cursor/projects/home-me-driftnote/agent-transcripts/c1", "");

  // Other tests of this machine may run an editor of their own meanwhile: the conversation is
  // then that editor's, else nobody's.
  auto editors = [] {
    std::set<int64_t> pids;
    for (const RunningProcess& p : ProcessTree::processesWhosePathContains("/share/cursor/cursor"))
      pids.insert(p.pid);
    return pids;
  };
  std::set<int64_t> running = editors();
  Snapshot snapshot = SnapshotReader::read({Agent::cursor}, now, home.path());
  running.merge(editors());
  sqlite3_close(db);
  ASSERT_EQ(snapshot.conversations.size(), 1u);
  const Conversation& c = snapshot.conversations[0];
  EXPECT_EQ(c.name, "Rename the pane");
  EXPECT_EQ(c.project, "driftnote");
  if (running.empty()) {
    EXPECT_EQ(c.pid, 0);
    EXPECT_EQ(c.appPID, std::nullopt);
  } else {
    EXPECT_TRUE(c.pid == 0 || running.contains(c.pid)) << c.pid;
  }
  EXPECT_EQ(snapshot.identities.at(Agent::cursor), (Identity{.plan = "Pro"}));
  EXPECT_TRUE(snapshot.limits.empty());
  EXPECT_TRUE(fs::is_empty(cache / "tidemark"));
}

// A database that can be copied nowhere is Cursor's problem in the document, and each pass
// tries the copy again until it can be made.
TEST(SnapshotReader, ACopyMadeNowhereIsTheAgentsProblem) {
  TempDir home, places;
  LiveCursorDatabase cursor(
      home.path(), "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro');");
  // Files where both private folders would be.
  writeFile(places / "run", "");
  writeFile(places / "cache", "");
  tidemark::testing::ScopedVariable runtime("XDG_RUNTIME_DIR", (places / "run").c_str());
  tidemark::testing::ScopedVariable cacheHome("XDG_CACHE_HOME", (places / "cache").c_str());
  SnapshotReader::Memo memo;
  ::testing::internal::CaptureStderr();
  Snapshot snapshot = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("no room for a copy"));
  ASSERT_TRUE(snapshot.readProblems.contains(Agent::cursor));
  EXPECT_THAT(snapshot.readProblems.at(Agent::cursor),
              ::testing::StartsWith("no room for a copy of its database ("));
  EXPECT_FALSE(snapshot.identities.contains(Agent::cursor));

  fs::remove(places / "cache");
  setenv("XDG_CACHE_HOME", (places / "cache").c_str(), 1);
  snapshot = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  EXPECT_TRUE(snapshot.readProblems.empty());
  EXPECT_EQ(snapshot.identities.at(Agent::cursor).plan, "Pro");
}

TEST(SnapshotReader, CursorsDatabaseIsCopiedAgainOnlyWhenItChanged) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  // A composer last updated ten minutes before `now`, shown for twenty minutes more.
  std::string composer = R"({"composerId":"c1","name":"Rename the pane","lastUpdatedAt":)" +
                         std::to_string((1'750'000'000 - 600) * 1000LL) + "}";
  LiveCursorDatabase cursor(
      home.path(),
      "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro');"
      "insert into cursorDiskKV values ('composerData:c1', '" +
          composer + "');");
  writeFile(home / ".cursor/projects/home-me-driftnote/agent-transcripts/c1", "");
  SnapshotReader::Memo memo;
  auto first = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  auto again = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  EXPECT_EQ(memo.cursor.copies, 1);
  // An editor that another test of this machine starts or ends meanwhile changes the pid only.
  for (Snapshot* s : {&first, &again})
    for (Conversation& c : s->conversations) c.pid = 0, c.appPID.reset();
  EXPECT_EQ(again, first);
  EXPECT_EQ(first.conversations.size(), 1u);
  // Half an hour later, without a change: no copy, and the conversation has grown old.
  auto later = SnapshotReader::read({Agent::cursor}, now + Seconds(1800), home.path(), memo);
  EXPECT_EQ(memo.cursor.copies, 1);
  EXPECT_TRUE(later.conversations.empty());
  // A write (into the log only) is read by the next pass.
  cursor.exec(
      "update ItemTable set value = 'business' where key = 'cursorAuth/stripeMembershipType';");
  auto changed = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  EXPECT_EQ(memo.cursor.copies, 2);
  EXPECT_EQ(changed.identities.at(Agent::cursor).plan, "Business");
}

TEST(SnapshotReader, AKeptPassSeesAgentsStartAndEndAsAFreshReadDoes) {
  using tidemark::testing::Child;
  TempDir home, bin, project;
  const fs::path codex = tidemark::testing::sleepNamed(bin.path(), "codex");
  const fs::path claude = tidemark::testing::sleepNamed(bin.path(), "claude");
  tidemark::testing::writeCodexRollout(home / ".codex", project.path());
  fs::create_directories(home / ".claude/sessions");
  const std::vector<Agent> agents = {Agent::claude, Agent::codex};
  SnapshotReader::Memo memo;
  auto conversations = [&] {
    Snapshot kept = SnapshotReader::read(agents, now, home.path(), memo);
    EXPECT_EQ(kept, SnapshotReader::read(agents, now, home.path()));
    return kept.conversations.size();
  };
  EXPECT_EQ(conversations(), 0u);
  std::optional<Child> running(std::in_place, std::vector<std::string>{codex.string(), "30"},
                               project.path());
  EXPECT_EQ(conversations(), 1u);
  std::optional<Child> session(std::in_place, std::vector<std::string>{claude.string(), "30"});
  const std::string pid = std::to_string(session->pid());
  writeFile(home / ".claude/sessions/a.json",
            R"({"pid":)" + pid + R"(,"sessionId":"s","procStart":")" +
                ProcessTree::startTime(session->pid()).value_or("?") + "\"}");
  EXPECT_EQ(conversations(), 2u);
  running.reset();
  EXPECT_EQ(conversations(), 1u);
  session.reset();
  EXPECT_EQ(conversations(), 0u);
}

TEST(SnapshotReader, TheEditorStartingCopiesNothingAndTheSignInFollowsTheDatabase) {
  TempDir home, cache, bin;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  LiveCursorDatabase cursor(
      home.path(),
      "insert into ItemTable values ('cursorAuth/accessToken', 'first-token');"
      "insert into cursorDiskKV values ('composerData:c1', '{\"composerId\":\"c1\","
      "\"lastUpdatedAt\":" +
          std::to_string((1'750'000'000 - 60) * 1000LL) + "}');");
  writeFile(home / ".cursor/projects/home-me-driftnote/agent-transcripts/c1", "");
  SnapshotReader::Memo memo;
  EXPECT_EQ(SnapshotReader::cursorSignIn(memo.cursor, home.path()), std::nullopt)
      << "nothing read yet";
  SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  ASSERT_TRUE(SnapshotReader::cursorSignIn(memo.cursor, home.path()));
  EXPECT_EQ(SnapshotReader::cursorSignIn(memo.cursor, home.path())->accessToken, "first-token");

  // The editor's start changes the conversation's pid, nothing that needs a copy.
  tidemark::testing::Child editor(
      {tidemark::testing::sleepNamed(bin / "usr/share/cursor", "cursor").string(), "60"});
  std::optional<Snapshot> withEditor;
  for (int tries = 0; tries < 100; ++tries) {
    withEditor = SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
    if (withEditor->conversations.size() == 1 && withEditor->conversations[0].pid != 0) break;
    usleep(20'000);
  }
  EXPECT_EQ(memo.cursor.copies, 1);
  ASSERT_EQ(withEditor->conversations.size(), 1u);
  EXPECT_NE(withEditor->conversations[0].pid, 0);
  EXPECT_EQ(withEditor->conversations[0].appPID, withEditor->conversations[0].pid);

  // A write makes what the copy held stale until the next read copies again.
  cursor.exec("update ItemTable set value = 'second-token' where key = 'cursorAuth/accessToken';");
  EXPECT_EQ(SnapshotReader::cursorSignIn(memo.cursor, home.path()), std::nullopt);
  SnapshotReader::read({Agent::cursor}, now, home.path(), memo);
  EXPECT_EQ(memo.cursor.copies, 2);
  auto signIn = SnapshotReader::cursorSignIn(memo.cursor, home.path());
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->accessToken, "second-token");
}

}  // namespace
