// The whole snapshot of the heavy home (bench/support/HeavyHome.hpp).
//
// BM_Read measures SnapshotReader::read: wall time, bytes read and peak resident memory.
// BM_CursorCopy measures the private copy of Cursor's database alone (its share of a read).
// BM_PassCursorIdle measures a daemon's pass (Pass::readLocal) while Cursor writes nothing: the
// database is copied once and its reading used again; its CPU time is the figure.
// BM_PassCursorWriting measures a pass when Cursor wrote since the last one (a row in its log):
// the copy again, against BM_RawCursorCopy (`cp` of the database and its log).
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
#include "bench/support/HeavyHome.hpp"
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
    std::string row =
        "insert into ItemTable values ('tidemark.bench', '" + std::to_string(++written) + "')";
    h.cursorWrites(row.c_str());
    state.ResumeTiming();
    pass.readLocal(currentDate());
    benchmark::DoNotOptimize(pass.local());
  }
  if (pass.cursorCopies() != written) state.SkipWithError("a change was not copied");
}
BENCHMARK(BM_PassCursorWriting)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The floor of a pass with Cursor writing: `cp` of its database and its log, the copy removed
// between runs (untimed).
void BM_RawCursorCopy(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  fs::path target = h.cache / "raw.sqlite";
  std::string wal = h.database.string() + "-wal";
  for (auto _ : state) {
    if (!runQuietly({"/bin/cp", h.database.string(), target.string()}) ||
        !runQuietly({"/bin/cp", wal, target.string() + "-wal"}))
      state.SkipWithError("cp failed");
    state.PauseTiming();
    fs::remove(target);
    fs::remove(target.string() + "-wal");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RawCursorCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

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
