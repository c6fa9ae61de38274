// Claude Code's conversations on a heavy home: the context use of transcripts of 1, 50 and
// 500 MB (flat in size: only the last 256 KiB is read), the scan of a tail on its own, and the
// conversations of 20 live sessions. Each reports the bytes it read per call.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/support/BenchSupport.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/support/FileTail.hpp"

namespace tidemark::bench {
namespace {

const std::string cwd = "/home/me/dev/driftnote";

std::string line(const std::string& type, const std::string& message,
                 const std::string& extra = "") {
  return R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":")" + cwd +
         R"(","sessionId":"s","version":"2.0.14","gitBranch":"main",)" + extra + R"("type":")" +
         type + R"(","message":)" + message +
         R"(,"uuid":"u","timestamp":"2025-06-01T14:00:00.000Z"})" + "\n";
}

std::string assistant(const std::string& content) {
  return line(
      "assistant",
      R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-opus-4-1-20250805","content":[)" +
          content +
          R"(],"usage":{"input_tokens":12,"cache_creation_input_tokens":3100,"cache_read_input_tokens":151000,"output_tokens":400}})",
      R"("effort":"high","requestId":"req_1",)");
}

std::string toolResult(size_t size) {
  return line("user",
              R"({"role":"user","content":[{"tool_use_id":"t1","type":"tool_result","content":")" +
                  std::string(size, 'r') + R"(","is_error":false}]})");
}

// One exchange of a working session, about 20 KB: a request, thinking, an answer, a tool call
// and its long result.
std::string exchange() {
  return line(
             "user",
             R"({"role":"user","content":[{"type":"text","text":"Please fix the **build** and run the tests"}]})") +
         assistant(R"({"type":"thinking","thinking":")" + std::string(2000, 't') +
                   R"(","signature":"s"})") +
         assistant(
             R"({"type":"text","text":"I'll fix the `Makefile` first. See [the docs](https://example.com)."})") +
         assistant(
             R"({"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make test"}})") +
         toolResult(16000);
}

// The newest lines of a busy session: an answer, then tool calls and their results.
std::string typicalEnding() {
  return assistant(R"({"type":"text","text":"Now the tests."})") +
         assistant(R"({"type":"tool_use","id":"t2","name":"Bash","input":{"command":"ctest"}})") +
         toolResult(3000);
}

// A tail in which no line says anything: every line of the 256 KiB is decoded.
std::string silentEnding() {
  std::string ending;
  while (ending.size() < 300 * 1024)
    ending += assistant(R"({"type":"tool_use","id":"t3","name":"Read","input":{"file":"a"}})") +
              toolResult(6000);
  return ending;
}

// The heavy home, made once: one transcript per size, and a silent one.
struct Home {
  Scratch scratch;
  std::filesystem::path in = scratch / ".claude";

  Home() {
    std::string body = exchange();
    for (int mb : {1, 50, 500})
      writeRepeated(*ClaudeReader::transcriptURL(in, cwd, "mb" + std::to_string(mb)), body,
                    std::uint64_t(mb) << 20, typicalEnding());
    writeRepeated(*ClaudeReader::transcriptURL(in, cwd, "silent"), body, 50 << 20, silentEnding());
  }
};

Home& home() {
  static Home h;
  return h;
}

// Call before the timed loop: the bytes read are counted, and the peak memory measured, from
// here on.
std::uint64_t startCounting() {
  resetPeakMemory();
  return bytesRead();
}

void reportBytes(benchmark::State& state, std::uint64_t before) {
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytesRead() - before),
                                                    benchmark::Counter::kAvgIterations);
  state.counters["peak_rss"] =
      benchmark::Counter(static_cast<double>(peakMemory()), benchmark::Counter::kDefaults,
                         benchmark::Counter::kIs1024);
}

void ContextUse(benchmark::State& state, const std::string& session) {
  Home& h = home();
  std::uint64_t before = startCounting();
  for (auto _ : state) benchmark::DoNotOptimize(ClaudeReader::contextUse(h.in, cwd, session));
  reportBytes(state, before);
}

void BM_ContextUse(benchmark::State& state) {
  ContextUse(state, "mb" + std::to_string(state.range(0)));
}
BENCHMARK(BM_ContextUse)->ArgName("MB")->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_ContextUseSilentTail(benchmark::State& state) {
  ContextUse(state, "silent");
}
BENCHMARK(BM_ContextUseSilentTail)->Unit(benchmark::kMicrosecond);

// The 256 KiB read alone, and the scan alone, to tell the two costs apart.
void BM_TailRead(benchmark::State& state) {
  std::filesystem::path url = *ClaudeReader::transcriptURL(home().in, cwd, "mb500");
  std::uint64_t before = startCounting();
  for (auto _ : state)
    benchmark::DoNotOptimize(FileTail::read(url, ClaudeReader::transcriptTailBytes));
  reportBytes(state, before);
}
BENCHMARK(BM_TailRead)->Unit(benchmark::kMicrosecond);

void BM_ScanTail(benchmark::State& state, const std::string& session) {
  std::string tail = *FileTail::read(*ClaudeReader::transcriptURL(home().in, cwd, session),
                                     ClaudeReader::transcriptTailBytes);
  for (auto _ : state) benchmark::DoNotOptimize(ClaudeReader::contextUseFromTranscript(tail));
}
BENCHMARK_CAPTURE(BM_ScanTail, typical, std::string("mb500"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScanTail, silent, std::string("silent"))->Unit(benchmark::kMicrosecond);

// 20 live Claude Code processes, each with its session file and a 5 MB transcript. With `cut`
// set, every project path is longer than Claude Code's folder names, so each transcript sits in
// a folder cut at 200 characters and ending in a hash, among 200 other projects' folders: the
// reader finds it by the folder's start and the session id.
void BM_Conversations(benchmark::State& state) {
  Scratch scratch;
  std::filesystem::path in = scratch / ".claude";
  int count = static_cast<int>(state.range(0));
  bool cut = state.range(1) != 0;
  Sleepers sleepers(scratch / "bin", "claude", count);
  std::string body = exchange();
  std::string base = cut ? cwd + "/" + std::string(220, 'd') + "/" : cwd;
  for (int i = 0; i < count; ++i) {
    std::string id = "session-" + std::to_string(i);
    std::string dir = base + std::to_string(i);
    writeFile(in / "sessions" / (std::to_string(sleepers.pids()[i]) + ".json"),
              R"({"pid":)" + std::to_string(sleepers.pids()[i]) + R"(,"sessionId":")" + id +
                  R"(","cwd":")" + dir + R"(","status":"busy","updatedAt":1748788200000})");
    std::filesystem::path transcript = *ClaudeReader::transcriptURL(in, dir, id);
    if (cut) {
      std::string folder = ClaudeReader::projectFolderName(dir).substr(0, 200);
      transcript = in / "projects" / (folder + "-h" + std::to_string(i)) / (id + ".jsonl");
    }
    writeRepeated(transcript, body, 5 << 20, typicalEnding());
  }
  if (cut)
    for (int i = 0; i < 200; ++i)
      std::filesystem::create_directories(in / "projects" /
                                          ("-home-dev-other-" + std::to_string(i)));
  std::uint64_t before = startCounting();
  for (auto _ : state) {
    auto found = ClaudeReader::conversations(in);
    if (found.size() != size_t(count)) state.SkipWithError("a live session was not found");
    for (const Conversation& c : found)
      if (!c.contextTokens) state.SkipWithError("a transcript was not found");
    benchmark::DoNotOptimize(found);
  }
  reportBytes(state, before);
}
BENCHMARK(BM_Conversations)
    ->ArgNames({"sessions", "cut"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tidemark::bench
