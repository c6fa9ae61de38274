// The whole snapshot of the heavy home (bench/support/HeavyHome.hpp).
//
// BM_Read measures SnapshotReader::read: wall time, bytes read and peak resident memory.
// BM_CursorCopy measures the private copy of Cursor's database alone (its share of a read).
// BM_PassCursorIdle measures a daemon's pass (Pass::readLocal) while Cursor writes nothing: the
// database is copied once and its reading used again; its CPU time is the figure.
// BM_PassCursorWriting measures a pass when Cursor wrote since the last one (a row in its log):
// the copy again, against `cp` of the database and its log (BM_RawCursorCopy), which it also
// runs before each pass: "x_raw_copy" is the median of each pass over the copy beside it, and
// "pass_ms" the median pass. The copy's memory is given back off the pass's path: the time and
// CPU columns count the wait for that removal too, so the CPU is the pass's whole cost, and the
// copy beside the next pass never shares the machine with it.
// BM_RawCost measures what the same data costs without the kit: `cp` of the database and its
// log, and `tail -c` of every tail the readers need.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/store/SQLiteCopy.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

const std::vector<Agent> agents(allAgents.begin(), allAgents.end());

void BM_Read(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  std::uint64_t before = bytesRead(), peak = 0;
  for (auto _ : state) {
    resetPeakMemory();
    Snapshot snapshot = SnapshotReader::read(agents, currentDate(), h.home);
    peak = std::max(peak, peakMemory());
    if (snapshot.conversations.size() !=
        size_t(HeavyHome::claudeSessions + HeavyHome::liveCodex + HeavyHome::recentComposers))
      state.SkipWithError(
          ("found " + std::to_string(snapshot.conversations.size()) + " conversations").c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytesRead() - before),
                                                    benchmark::Counter::kAvgIterations);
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
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytesRead() - before),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CursorCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassCursorIdle(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  Pass pass(agents, h.home);
  pass.readLocal(currentDate());  // the first pass copies
  SQLiteCopy::waitForRemoval();   // and gives the copy back before the passes measured
  for (auto _ : state) {
    pass.readLocal(currentDate());
    benchmark::DoNotOptimize(pass.local());
  }
  if (pass.cursorCopies() != 1) state.SkipWithError("copied again without a change");
}
BENCHMARK(BM_PassCursorIdle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// `cp` of Cursor's database and its log into the folder the kit's copy goes to: the floor of a
// pass with Cursor writing. The copy is removed afterwards, untimed.
double rawCursorCopySeconds(const HeavyHome& h) {
  fs::path target = h.runtime / "raw.sqlite";
  std::string wal = h.database.string() + "-wal";
  auto start = std::chrono::steady_clock::now();
  bool copied = runQuietly({"/bin/cp", h.database.string(), target.string()}) &&
                runQuietly({"/bin/cp", wal, target.string() + "-wal"});
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  fs::remove(target);
  fs::remove(target.string() + "-wal");
  return copied ? took.count() : -1;
}

void BM_PassCursorWriting(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  Pass pass(agents, h.home);
  int written = 0;
  std::vector<double> ratios, passes;
  for (auto _ : state) {
    state.PauseTiming();
    std::string row =
        "insert into ItemTable values ('tidemark.bench', '" + std::to_string(++written) + "')";
    h.cursorWrites(row.c_str());
    // The floor is taken beside each pass, so that both see the same load of the machine.
    double floor = rawCursorCopySeconds(h);
    if (floor <= 0) state.SkipWithError("cp failed");
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    pass.readLocal(currentDate());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(pass.local());
    SQLiteCopy::waitForRemoval();
    ratios.push_back(took.count() / floor);
    passes.push_back(took.count() * 1000);
  }
  if (pass.cursorCopies() != written) state.SkipWithError("a change was not copied");
  std::sort(ratios.begin(), ratios.end());
  std::sort(passes.begin(), passes.end());
  if (!ratios.empty()) {
    state.counters["x_raw_copy"] = ratios[ratios.size() / 2];
    state.counters["pass_ms"] = passes[passes.size() / 2];
  }
}
BENCHMARK(BM_PassCursorWriting)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same floor alone.
void BM_RawCursorCopy(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  for (auto _ : state) {
    state.PauseTiming();
    double seconds = rawCursorCopySeconds(h);
    if (seconds <= 0) state.SkipWithError("cp failed");
    state.SetIterationTime(seconds);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RawCursorCopy)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RawCost(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  fs::path target = h.runtime / "raw.sqlite";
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
  struct stat db {
  }, log{};
  stat(h.database.c_str(), &db);
  stat(wal.c_str(), &log);
  state.counters["database_MB"] = static_cast<double>(db.st_size) / (1 << 20);
  state.counters["wal_MB"] = static_cast<double>(log.st_size) / (1 << 20);
}
BENCHMARK(BM_RawCost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
