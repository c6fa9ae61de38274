// The whole snapshot of a heavy home: 20 live Claude Code sessions with 50 MB transcripts, 200
// Codex rollouts over today and yesterday with 10 live codex processes, and a Cursor state
// database of 5,000 composers (about 200 MB with the other rows) whose newest rows are only in
// its write-ahead log while a writer holds it open.
//
// BM_Read measures SnapshotReader::read: wall time, bytes read and peak resident memory.
// BM_CursorCopy measures the private copy of Cursor's database alone (its share of a read).
// BM_PassCursorIdle measures a daemon's pass (Pass::readLocal) while Cursor writes nothing: the
// database is copied once and its reading used again; its CPU time is the figure.
// BM_PassCursorWriting measures a pass when Cursor wrote since the last one (a row in its log):
// the copy again, against BM_CursorCopy.
// BM_RawCost measures what the same data costs without the kit: `cp` of the database and its
// log, and `tail -c` of every tail the readers need.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/support/BenchSupport.hpp"
#include "kit/accounts/Credentials.hpp"
#include "kit/accounts/SQLiteCopy.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/SnapshotReader.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

constexpr int claudeSessions = 20;
constexpr std::uint64_t transcriptBytes = 50ull << 20;
constexpr int rolloutsPerDay = 100;
constexpr int liveCodex = 10;
constexpr std::uint64_t rolloutBytes = 1ull << 20;
constexpr int composers = 5000;
constexpr int composersInLog = 500;   // updated last, still only in the write-ahead log
constexpr int bubblesPerComposer = 4;
constexpr int projects = 20;
constexpr int transcriptsPerProject = 15;  // composers with an agent-transcript entry
constexpr int recentComposers = 30;        // of those, updated in the last half hour

std::string dayFolder(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char text[16];
  strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
    throw std::runtime_error(error ? error : "sqlite");
}

std::string claudeLine(const std::string& type, const std::string& content) {
  return R"({"parentUuid":"p","cwd":"/home/me/dev","sessionId":"s","gitBranch":"main","type":")" +
         type + R"(","message":{"role":")" + type +
         R"(","model":"claude-opus-4-1-20250805","content":[)" + content +
         R"(],"usage":{"input_tokens":12,"cache_creation_input_tokens":3100,"cache_read_input_tokens":151000}},"uuid":"u"})" "\n";
}

std::string claudeExchange() {
  return claudeLine("user", R"({"type":"text","text":"Please fix the **build**"})") +
         claudeLine("assistant", R"({"type":"thinking","thinking":")" + std::string(2000, 't') + R"("})") +
         claudeLine("assistant", R"({"type":"text","text":"I'll fix the `Makefile` first."})") +
         claudeLine("user", R"({"type":"tool_result","content":")" + std::string(16000, 'r') + R"("})");
}

std::string codexMeta(const std::string& id, const std::string& cwd) {
  // Newer rollouts carry the whole instructions in their first line.
  return R"({"timestamp":"2025-06-15T09:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
         R"(","cwd":")" + cwd + R"(","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":")" +
         std::string(16000, 'i') + R"(","git":{"commit_hash":"abc","branch":"main"}}})" "\n";
}

std::string codexBody() {
  std::string exchange =
      R"({"type":"turn_context","payload":{"cwd":"/w","model":"gpt-5-codex","effort":"high"}})" "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Fix the tests"}]}})" "\n"
      R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n"
      R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" +
      std::string(6000, 'o') + R"("}})" "\n"
      R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":120000,"output_tokens":3000},"model_context_window":258400},"rate_limits":{"primary":{"used_percent":12,"window_minutes":300,"resets_at":1750000000},"secondary":{"used_percent":40,"window_minutes":10080},"credits":{"has_credits":false,"unlimited":false,"balance":"0"},"plan_type":"pro"}}})" "\n"
      R"({"type":"event_msg","payload":{"type":"task_complete"}})" "\n";
  std::string body;
  while (body.size() < rolloutBytes) body += exchange;
  return body;
}

std::string composerDocument(int i, double updatedMs) {
  std::string headers;
  for (int h = 0; h < 60; ++h)
    headers += std::string(h ? "," : "") + R"({"bubbleId":"b)" + std::to_string(h) +
               R"(","type":)" + std::to_string(1 + h % 2) +
               R"(,"grouping":{"hasText":true,"textPreview":"Rename the settings pane and its tests, then )" +
               std::string(200, 'x') + R"("}})";
  return R"({"_v":3,"composerId":"composer-)" + std::to_string(i) +
         R"(","name":"Conversation )" + std::to_string(i) + R"(","richText":")" +
         std::string(3000, 'r') + R"(","status":"completed","lastUpdatedAt":)" +
         std::to_string(static_cast<int64_t>(updatedMs)) +
         R"(,"fullConversationHeadersOnly":[)" + headers +
         R"(],"modelConfig":{"modelName":"claude-4-sonnet","selectedModels":[{"modelId":"m","parameters":[{"id":"effort","value":"high"}]}]}})";
}

struct HeavyHome {
  Scratch scratch;
  fs::path home = scratch / "home";
  fs::path cache = scratch / "cache";
  fs::path database;
  std::vector<fs::path> tails256, tails512;  // every tail the readers need
  std::unique_ptr<Sleepers> claude, codex;
  sqlite3* cursorWriter = nullptr;

  HeavyHome() {
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    fs::create_directories(cache);
    claude = std::make_unique<Sleepers>(scratch / "bin", "claude", claudeSessions);
    codex = std::make_unique<Sleepers>(scratch / "bin", "codex", liveCodex);
    writeClaude();
    writeCodex();
    writeCursor();
  }
  ~HeavyHome() { sqlite3_close(cursorWriter); }

  void writeClaude() {
    fs::path in = home / ".claude";
    writeFile(in / "cache/usage.json", R"({"five_hour":{"utilization":42},"seven_day":{"utilization":7}})");
    writeFile(home / ".claude.json", R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
    fs::path first;
    for (int i = 0; i < claudeSessions; ++i) {
      std::string id = "session-" + std::to_string(i), cwd = "/home/me/dev/p" + std::to_string(i);
      pid_t pid = claude->pids()[i];
      writeFile(in / "sessions" / (std::to_string(pid) + ".json"),
                R"({"pid":)" + std::to_string(pid) + R"(,"sessionId":")" + id + R"(","cwd":")" + cwd +
                    R"(","status":"busy","updatedAt":1748788200000})");
      fs::path transcript = *ClaudeReader::transcriptURL(in, cwd, id);
      if (first.empty()) {
        writeRepeated(transcript, claudeExchange(), transcriptBytes,
                      claudeLine("assistant", R"({"type":"text","text":"Now the tests."})"));
        first = transcript;
      } else {
        fs::create_directories(transcript.parent_path());
        fs::copy_file(first, transcript);
      }
      tails256.push_back(transcript);
    }
  }

  void writeCodex() {
    fs::path sessions = home / ".codex/sessions";
    writeFile(home / ".codex/auth.json", R"({"auth_mode":"chatgpt","tokens":{"access_token":"t"}})");
    std::string body = codexBody();
    std::string cwd = fs::current_path().string();  // where the live codex processes run
    time_t now = time(nullptr);
    for (int day = 0; day < 2; ++day) {
      std::string folder = dayFolder(now - day * 86400);
      for (int i = 0; i < rolloutsPerDay; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "rollout-%d-%03d.jsonl", day, i);
        bool live = day == 0 && i >= rolloutsPerDay - liveCodex;  // the newest of today
        fs::path path = sessions / folder / name;
        writeRepeated(path, body, 0, codexMeta("r" + std::to_string(day * 1000 + i),
                                               live ? cwd : "/home/me/dev/old" + std::to_string(i)) +
                                         body);
        if (live) tails256.push_back(path);
        if (day == 0 && i == rolloutsPerDay - 1) tails512.push_back(path);
      }
    }
  }

  void writeCursor() {
    database = Credentials::cursorDatabase(home);
    fs::create_directories(database.parent_path());
    if (sqlite3_open(database.c_str(), &cursorWriter) != SQLITE_OK) throw std::runtime_error("db");
    exec(cursorWriter,
         "pragma journal_mode=wal;"
         "create table ItemTable (key text unique on conflict replace, value blob);"
         "create table cursorDiskKV (key text unique on conflict replace, value blob);"
         "insert into ItemTable values ('cursorAuth/stripeMembershipType', 'pro'),"
         " ('cursorAuth/cachedEmail', 'me@example.com');");
    double nowMs = static_cast<double>(time(nullptr)) * 1000;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(cursorWriter, "insert into cursorDiskKV values (?, ?)", -1, &insert, nullptr);
    auto put = [&](const std::string& key, const std::string& value) {
      sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    };
    std::string bubble = R"({"_v":2,"type":2,"text":")" + std::string(6000, 'b') + R"("})";
    auto writeComposers = [&](int from, int to) {
      exec(cursorWriter, "begin");
      for (int i = from; i < to; ++i) {
        bool recent = i < recentComposers;
        put("composerData:composer-" + std::to_string(i),
            composerDocument(i, recent ? nowMs - 60000.0 * (1 + i % 20) : nowMs - 86400000.0));
        for (int b = 0; b < bubblesPerComposer; ++b)
          put("bubbleId:composer-" + std::to_string(i) + ":" + std::to_string(b), bubble);
      }
      exec(cursorWriter, "commit");
    };
    writeComposers(0, composers - composersInLog);
    exec(cursorWriter, "pragma wal_checkpoint(truncate); pragma wal_autocheckpoint=0;");
    writeComposers(composers - composersInLog, composers);
    // The recent ones live in the log too: rewrite them there.
    writeComposers(0, recentComposers);
    sqlite3_finalize(insert);

    for (int p = 0; p < projects; ++p)
      for (int t = 0; t < transcriptsPerProject; ++t)
        writeFile(home / ".cursor/projects" / ("home-me-dev-project" + std::to_string(p)) /
                      "agent-transcripts" / ("composer-" + std::to_string(p * transcriptsPerProject + t)),
                  "");
  }
};

HeavyHome& heavyHome() {
  static HeavyHome h;
  return h;
}

const std::vector<Agent> agents(allAgents.begin(), allAgents.end());

void BM_Read(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  std::uint64_t before = bytesRead(), peak = 0;
  for (auto _ : state) {
    resetPeakMemory();
    Snapshot snapshot = SnapshotReader::read(agents, currentDate(), h.home);
    peak = std::max(peak, peakMemory());
    if (snapshot.conversations.size() != size_t(claudeSessions + liveCodex + recentComposers))
      state.SkipWithError(("found " + std::to_string(snapshot.conversations.size()) +
                           " conversations").c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["bytes_read"] =
      benchmark::Counter(static_cast<double>(bytesRead() - before), benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CursorCopy(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  std::uint64_t before = bytesRead();
  for (auto _ : state) {
    std::optional<SQLiteCopy> copy = SQLiteCopy::of(h.database);
    if (!copy) state.SkipWithError("no copy");
  }
  state.counters["bytes_read"] =
      benchmark::Counter(static_cast<double>(bytesRead() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CursorCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassCursorIdle(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  Pass pass(agents, h.home);
  pass.readLocal(currentDate());  // the first pass copies
  for (auto _ : state) {
    pass.readLocal(currentDate());
    benchmark::DoNotOptimize(pass.local());
  }
  if (pass.cursorCopies() != 1) state.SkipWithError("copied again without a change");
}
BENCHMARK(BM_PassCursorIdle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PassCursorWriting(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  Pass pass(agents, h.home);
  int written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string row = "insert into ItemTable values ('tidemark.bench', '" +
                      std::to_string(++written) + "')";
    exec(h.cursorWriter, row.c_str());
    state.ResumeTiming();
    pass.readLocal(currentDate());
    benchmark::DoNotOptimize(pass.local());
  }
  if (pass.cursorCopies() != written) state.SkipWithError("a change was not copied");
}
BENCHMARK(BM_PassCursorWriting)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RawCost(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  fs::path target = h.cache / "raw.sqlite";
  std::string wal = h.database.string() + "-wal";
  for (auto _ : state) {
    bool ok = runQuietly({"/bin/cp", h.database.string(), target.string()}) &&
              runQuietly({"/bin/cp", wal, target.string() + "-wal"});
    for (const fs::path& tail : h.tails256)
      ok = ok && runQuietly({"/usr/bin/tail", "-c", "262144", tail.string()});
    for (const fs::path& tail : h.tails512)
      ok = ok && runQuietly({"/usr/bin/tail", "-c", "524288", tail.string()});
    if (!ok) state.SkipWithError("cp or tail failed");
    fs::remove(target);
    fs::remove(target.string() + "-wal");
  }
  struct stat db {}, log {};
  stat(h.database.c_str(), &db);
  stat(wal.c_str(), &log);
  state.counters["database_MB"] = static_cast<double>(db.st_size) / (1 << 20);
  state.counters["wal_MB"] = static_cast<double>(log.st_size) / (1 << 20);
}
BENCHMARK(BM_RawCost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
