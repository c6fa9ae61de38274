#include "bench/support/HeavyHome.hpp"

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "kit/readers/ClaudeConversations.hpp"
#include "kit/signin/Credentials.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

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

std::string claudeExchange() {
  return claudeLine("user", R"({"type":"text","text":"Please fix the **build**"})") +
         claudeLine("assistant",
                    R"({"type":"thinking","thinking":")" + std::string(2000, 't') + R"("})") +
         claudeLine("assistant", R"({"type":"text","text":"I'll fix the `Makefile` first."})") +
         claudeLine("user",
                    R"({"type":"tool_result","content":")" + std::string(16000, 'r') + R"("})");
}

std::string codexMeta(const std::string& id, const std::string& cwd) {
  // Newer rollouts carry the whole instructions in their first line.
  return R"({"timestamp":"2025-06-15T09:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
         R"(","cwd":")" + cwd +
         R"(","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":")" +
         std::string(16000, 'i') +
         R"(","git":{"commit_hash":"abc","branch":"main"}}})"
         "\n";
}

std::string codexBody() {
  std::string exchange =
      R"({"type":"turn_context","payload":{"cwd":"/w","model":"gpt-5-codex","effort":"high"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Fix the tests"}]}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"task_started"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" +
      std::string(6000, 'o') +
      R"("}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":120000,"output_tokens":3000},"model_context_window":258400},"rate_limits":{"primary":{"used_percent":12,"window_minutes":300,"resets_at":1750000000},"secondary":{"used_percent":40,"window_minutes":10080},"credits":{"has_credits":false,"unlimited":false,"balance":"0"},"plan_type":"pro"}}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"task_complete"}})"
      "\n";
  std::string body;
  while (body.size() < HeavyHome::rolloutBytes) body += exchange;
  return body;
}

}  // namespace

std::string cursorComposerDocument(int i, double updatedMs) {
  std::string headers;
  for (int h = 0; h < 60; ++h)
    headers +=
        std::string(h ? "," : "") + R"({"bubbleId":"b)" + std::to_string(h) + R"(","type":)" +
        std::to_string(1 + h % 2) +
        R"(,"grouping":{"hasText":true,"textPreview":"Rename the settings pane and its tests, then )" +
        std::string(200, 'x') + R"("}})";
  return R"({"_v":3,"composerId":"composer-)" + std::to_string(i) + R"(","name":"Conversation )" +
         std::to_string(i) + R"(","richText":")" + std::string(3000, 'r') +
         R"(","status":"completed","lastUpdatedAt":)" +
         std::to_string(static_cast<int64_t>(updatedMs)) + R"(,"fullConversationHeadersOnly":[)" +
         headers +
         R"(],"modelConfig":{"modelName":"claude-4-sonnet","selectedModels":[{"modelId":"m","parameters":[{"id":"effort","value":"high"}]}]}})";
}

std::string claudeLine(const std::string& type, const std::string& content) {
  return R"({"parentUuid":"p","cwd":"/home/me/dev","sessionId":"s","gitBranch":"main","type":")" +
         type + R"(","message":{"role":")" + type +
         R"(","model":"claude-opus-4-1-20250805","content":[)" + content +
         R"(],"usage":{"input_tokens":12,"cache_creation_input_tokens":3100,"cache_read_input_tokens":151000}},"uuid":"u"})"
         "\n";
}

HeavyHome::HeavyHome() {
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  fs::create_directories(cache);
  claude = std::make_unique<Sleepers>(scratch / "bin", "claude", claudeSessions);
  codex = std::make_unique<Sleepers>(scratch / "bin", "codex", liveCodex);
  writeClaude();
  writeCodex();
  writeCursor();
}

HeavyHome::~HeavyHome() {
  sqlite3_close(cursorWriter);
}

void HeavyHome::cursorWrites(const char* sql) {
  exec(cursorWriter, sql);
}

void HeavyHome::writeClaude() {
  fs::path in = home / ".claude";
  writeFile(in / "cache/usage.json",
            R"({"five_hour":{"utilization":42},"seven_day":{"utilization":7}})");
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

void HeavyHome::writeCodex() {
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
      std::string id = std::to_string(day * 1000 + i), old = std::to_string(i);
      id.insert(0, 1, 'r');
      old.insert(0, "/home/me/dev/old");
      writeRepeated(path, body, 0, codexMeta(id, live ? cwd : old) + body);
      if (live) tails256.push_back(path);
      if (day == 0 && i == rolloutsPerDay - 1) tails512.push_back(path);
    }
  }
}

void HeavyHome::writeCursor() {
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
          cursorComposerDocument(i, recent ? nowMs - 60000.0 * (1 + i % 20) : nowMs - 86400000.0));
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
                    "agent-transcripts" /
                    ("composer-" + std::to_string(p * transcriptsPerProject + t)),
                "");
}

HeavyHome& heavyHome() {
  static HeavyHome h;
  return h;
}

}  // namespace tidemark::bench
