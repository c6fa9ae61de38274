// What the readers' memo (SnapshotReader::Memo) costs in memory on the heavy home
// (bench/support/HeavyHome.hpp) while its live transcripts and rollouts grow, as the daemon
// keeps one across its passes.
//
// BM_MemoMemory: passes with one memo kept, an exchange appended to every live Claude Code
// transcript and an event to every live Codex rollout before each. After each pass, from
// /proc/self/smaps_rollup, the process's proportional set size and private dirty memory
// ("pss_MB", "private_dirty_MB"; medians). At the end, the heap the file memo holds ("memo_KB":
// the bytes allocated with it, less those allocated once it is cleared) and the proportional set
// size once it is cleared and the heap trimmed ("pss_cleared_MB"). Run it with
// --benchmark_repetitions for medians of the last two.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/store/SQLiteCopy.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

const std::vector<Agent> agents(allAgents.begin(), allAgents.end());

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Megabytes of `key` in /proc/self/smaps_rollup.
double rollupMB(const std::string& key) {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024;
  return 0;
}

// The bytes the heap has given out and not taken back, mapped chunks included.
double heapBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// One exchange as Claude Code appends it (about 2 KB), and an event as Codex appends it.
std::string claudeExchange(int n) {
  return claudeLine("user", R"({"type":"text","text":"Step )" + std::to_string(n) + R"("})") +
         claudeLine("assistant", R"({"type":"text","text":")" + std::string(1800, 'a') + R"("})");
}
std::string codexEvent(int n) {
  return R"({"timestamp":"2025-06-15T09:01:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Step )" +
         std::to_string(n) + " " + std::string(900, 'b') + "\"}]}}\n";
}

void BM_MemoMemory(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  const auto claude = static_cast<std::ptrdiff_t>(HeavyHome::claudeSessions);
  std::vector<fs::path> transcripts(h.tails256.begin(), h.tails256.begin() + claude);
  std::vector<fs::path> rollouts(h.tails256.begin() + claude, h.tails256.end());
  SnapshotReader::Memo memo;
  benchmark::DoNotOptimize(SnapshotReader::read(agents, currentDate(), h.home, memo));
  SQLiteCopy::waitForRemoval();
  std::vector<double> pss, privateDirty, rss;
  int n = 0;
  for (auto _ : state) {
    ++n;
    for (const fs::path& t : transcripts) std::ofstream(t, std::ios::app) << claudeExchange(n);
    for (const fs::path& r : rollouts) std::ofstream(r, std::ios::app) << codexEvent(n);
    benchmark::DoNotOptimize(SnapshotReader::read(agents, currentDate(), h.home, memo));
    pss.push_back(rollupMB("Pss"));
    privateDirty.push_back(rollupMB("Private_Dirty"));
    rss.push_back(rollupMB("Rss"));
  }
  const double kept = heapBytes();
  const auto entries = static_cast<double>(memo.files.size());
  memo.files = FileMemo();
  const double cleared = heapBytes();
  malloc_trim(0);
  state.counters["pss_MB"] = median(pss);
  state.counters["private_dirty_MB"] = median(privateDirty);
  state.counters["rss_MB"] = median(rss);
  state.counters["memo_KB"] = (kept - cleared) / 1000;
  state.counters["memo_entries"] = entries;
  state.counters["pss_cleared_MB"] = rollupMB("Pss");
}
BENCHMARK(BM_MemoMemory)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace tidemark::bench
