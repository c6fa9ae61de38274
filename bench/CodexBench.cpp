// Codex's rate limits on a heavy rollout of about 64 MB of text, with reports of the account's
// limit and of a model's own: the tail of a compressed rollout (rollout-….jsonl.zst), read as a
// stream, against its floor (the same stream decompressed into nothing); the plain rollout's
// tail; and the windows of a 512 KiB tail, whose every report is decoded, against the floor of
// finding those reports. Each reports the bytes it read and its peak memory per call.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::bench {
namespace {

constexpr std::uint64_t textBytes = 64ull << 20;

std::string tokenCount(const std::string& limit, double percent) {
  return R"({"timestamp":"2026-02-10T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1200000,"output_tokens":30000},"last_token_usage":{"input_tokens":120000,"output_tokens":3000},"model_context_window":258400},"rate_limits":{)" +
         limit + R"("primary":{"used_percent":)" + std::to_string(percent) +
         R"(,"window_minutes":300,"resets_at":1770717600},"secondary":{"used_percent":12,"window_minutes":10080,"resets_at":1771200000},"credits":{"has_credits":false,"unlimited":false,"balance":"0"},"plan_type":"pro"}}})"
         "\n";
}

// A tool's output of about `bytes` bytes: words and numbers that differ from call to call, so
// that the file compresses about as well as a real rollout does.
std::string toolOutput(size_t bytes, unsigned& seed) {
  static const char* words[] = {"src/",  "test", "error:", "ok", "build", "warning", "fn",
                                "const", "=",    "{",      "}",  "if",    "return",  "line"};
  std::string out;
  while (out.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % 14];
    out += ' ';
    out += std::to_string((seed >> 8) % 100000);
    out += (seed & 7) ? ' ' : ';';
  }
  return out;
}

// One exchange, about 7 KB: a request, a long tool result, and a report of each limit.
std::string exchange(unsigned& seed) {
  return R"({"timestamp":"2026-02-10T09:00:00.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Fix the tests"}]}})"
         "\n"
         R"({"timestamp":"2026-02-10T09:00:01.000Z","type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" +
         toolOutput(6000, seed) +
         R"("}})"
         "\n" +
         tokenCount(R"("limit_id":"codex","limit_name":null,)", 35) +
         tokenCount(R"("limit_id":"codex_bengalfox","limit_name":"GPT-5.3-Codex-Spark",)", 0);
}

struct HeavyRollout {
  Scratch scratch;
  std::filesystem::path plain = scratch / "rollout-heavy.jsonl";
  std::filesystem::path compressed = scratch / "rollout-heavy.jsonl.zst";
  std::string tail;

  HeavyRollout() {
    unsigned seed = 1;
    std::string text;
    while (text.size() < textBytes) text += exchange(seed);
    writeFile(plain, text);
    std::string data(ZSTD_compressBound(text.size()), '\0');
    size_t size = ZSTD_compress(data.data(), data.size(), text.data(), text.size(), 3);
    data.resize(size);
    writeFile(compressed, data);
    tail = *FileTail::read(plain, CodexReader::rateLimitTailBytes);
    compressedBytes = size;
  }
  size_t compressedBytes = 0;
};

HeavyRollout& heavy() {
  static HeavyRollout rollout;
  return rollout;
}

// Bytes read and peak memory growth of each call.
class PerCall {
 public:
  explicit PerCall(benchmark::State& state) : state_(state), read_(bytesRead()) {
    resetPeakMemory();
    before_ = peakMemory();
  }
  ~PerCall() {
    auto calls = static_cast<double>(state_.iterations());
    state_.counters["read_MB"] = static_cast<double>(bytesRead() - read_) / calls / (1 << 20);
    state_.counters["peak_growth_MB"] = static_cast<double>(peakMemory() - before_) / (1 << 20);
  }

 private:
  benchmark::State& state_;
  std::uint64_t read_, before_ = 0;
};

void BM_CompressedTail(benchmark::State& state) {
  HeavyRollout& h = heavy();
  PerCall call(state);
  state.counters["file_MB"] = static_cast<double>(h.compressedBytes) / (1 << 20);
  for (auto _ : state) {
    auto tail = CodexReader::rolloutTail(h.compressed, CodexReader::rateLimitTailBytes);
    if (!tail) state.SkipWithError("no tail");
    benchmark::DoNotOptimize(tail);
  }
}
BENCHMARK(BM_CompressedTail)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same file stream-decompressed with libzstd, its output thrown away.
void BM_DecompressFloor(benchmark::State& state) {
  HeavyRollout& h = heavy();
  PerCall call(state);
  for (auto _ : state) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> stream(ZSTD_createDCtx(), ZSTD_freeDCtx);
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(h.compressed.c_str(), "rb"), fclose);
    std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
    size_t total = 0;
    while (size_t count = fread(in.data(), 1, in.size(), file.get())) {
      ZSTD_inBuffer input{in.data(), count, 0};
      while (input.pos < input.size) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        ZSTD_decompressStream(stream.get(), &output, &input);
        total += output.pos;
      }
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DecompressFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTail(benchmark::State& state) {
  HeavyRollout& h = heavy();
  PerCall call(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(CodexReader::rolloutTail(h.plain, CodexReader::rateLimitTailBytes));
}
BENCHMARK(BM_PlainTail)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every report in the tail decoded, for the windows of each limit.
void BM_WindowsOfATail(benchmark::State& state) {
  HeavyRollout& h = heavy();
  for (auto _ : state) {
    Reading reading = CodexReader::readingFromTranscript(h.tail);
    if (reading.limits.size() != 4) state.SkipWithError("not the four windows");
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(BM_WindowsOfATail)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the tail's lines scanned backwards for reports, none decoded.
void BM_FindReportsFloor(benchmark::State& state) {
  HeavyRollout& h = heavy();
  for (auto _ : state) {
    size_t reports = 0;
    Text::forEachLineBackwards(h.tail, [&](std::string_view line) {
      reports += line.find("rate_limits") != std::string_view::npos;
      return true;
    });
    benchmark::DoNotOptimize(reports);
  }
}
BENCHMARK(BM_FindReportsFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
