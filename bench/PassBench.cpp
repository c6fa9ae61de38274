// What the daemon's repeated passes cost once the readers keep what they made of each file
// (SnapshotReader::Memo), each beside the same pass that keeps only Cursor's copy and forgets
// the rest ("forgetting": how every pass read before), in the same run.
//
// BM_IdlePass: a pass on the heavy home (bench/support/HeavyHome.hpp) while nothing changes and
// Cursor is idle: the process's CPU time and the bytes it read, per pass, beside three floors:
// the full look at the process table every pass made before the table was kept ("x_floor"),
// the looks a pass cannot avoid short of being told of changes, one stat of each file and folder
// it reads, the newest pid and the null signal to each agent process ("x_looks_floor"), and a
// kept pass on a home without any agent's folder ("empty_home_cpu_ms").
// BM_AppendedClaudeSessions: Claude Code's conversations after an exchange was appended to every
// live session's transcript: what each session costs beyond a pass with nothing appended, against
// the floor, reading just the appended bytes of each transcript ("x_appended_read": the median
// ratio per session). Beside it, each beyond the same on an unchanged transcript: the memoised
// read of the transcript alone ("transcript_us": its tail brought up to the file, the new lines
// scanned and merged), and of that the tail alone (GrowingTail, "tail_us").
// BM_ScanAppendedExchange: the scan of the appended exchange alone (decoding its lines and
// making its text one line of prose), without reading any file, against the floor, the JSON
// parse of its lines alone ("x_parse"); with a plain text (0) and with one in markdown (1).
// BM_UnmatchedCodex: 1,000 rollouts begun today and one `codex` process in a folder of none of
// them: the second and later passes of Codex.
// BM_ProcessTable: the full look at every process of the machine, which a single read makes
// once for the agents' processes (and a kept pass once a minute).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"
#include "kit/process/ProcessTable.hpp"
#include "kit/readers/AgentReaders.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/store/SQLiteCopy.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

const std::vector<Agent> agents(allAgents.begin(), allAgents.end());

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The full look at every process of the machine that a pass made once for all agents before the
// table was kept.
std::vector<RunningProcess> processTable() {
  return ProcessTree::processesWhosePathContainsAny({"claude", "codex", "cursor"});
}

double cpuSecondsOf(const std::function<void()>& work) {
  double start = cpuSeconds();
  work();
  return cpuSeconds() - start;
}

// A floor of its own beside the process table's, measured in each iteration.
struct Floor {
  const char* name;  // its counters: NAME_cpu_ms, x_NAME
  std::function<void()> look;
};

// Each iteration: a pass that forgets all but Cursor's copy, the floors, and a pass that keeps
// what it read; their CPU time and bytes read, medians.
void sideBySide(benchmark::State& state, const std::function<void(SnapshotReader::Memo&)>& pass,
                const std::vector<Floor>& floors = {}) {
  SnapshotReader::Memo kept, forgetting;
  pass(kept);
  pass(forgetting);
  SQLiteCopy::waitForRemoval();
  std::vector<double> cpu, bytes, cpuBefore, bytesBefore, floor, ratios;
  std::vector<std::vector<double>> own(floors.size()), ownRatios(floors.size());
  for (auto _ : state) {
    forgetting.files = FileMemo();
    forgetting.codex = CodexReader::Matches();
    forgetting.processes = ProcessTable();
    std::uint64_t read = bytesRead();
    cpuBefore.push_back(cpuSecondsOf([&] { pass(forgetting); }));
    bytesBefore.push_back(static_cast<double>(bytesRead() - read));

    floor.push_back(cpuSecondsOf([] { benchmark::DoNotOptimize(processTable()); }));
    for (size_t f = 0; f < floors.size(); ++f) own[f].push_back(cpuSecondsOf(floors[f].look));

    read = bytesRead();
    cpu.push_back(cpuSecondsOf([&] { pass(kept); }));
    bytes.push_back(static_cast<double>(bytesRead() - read));
    ratios.push_back(cpu.back() / floor.back());
    for (size_t f = 0; f < floors.size(); ++f) ownRatios[f].push_back(cpu.back() / own[f].back());
  }
  if (kept.cursor.copies > 1) state.SkipWithError("Cursor's database was copied again");
  state.counters["cpu_ms"] = median(cpu) * 1000;
  state.counters["read_KB"] = median(bytes) / 1000;
  state.counters["floor_cpu_ms"] = median(floor) * 1000;
  state.counters["x_floor"] = median(ratios);
  for (size_t f = 0; f < floors.size(); ++f) {
    state.counters[std::string(floors[f].name) + "_cpu_ms"] = median(own[f]) * 1000;
    state.counters["x_" + std::string(floors[f].name)] = median(ownRatios[f]);
  }
  state.counters["forgetting_cpu_ms"] = median(cpuBefore) * 1000;
  state.counters["forgetting_read_KB"] = median(bytesBefore) / 1000;
  state.counters["full_looks"] = kept.processes.fullLooks();
}

// What a pass on the heavy home cannot avoid short of being told of changes: one look (a stat)
// at each file and folder its readers read, the newest pid, and the null signal to each agent
// process.
struct UnavoidableLooks {
  std::vector<fs::path> paths;
  std::vector<pid_t> pids;

  explicit UnavoidableLooks(const HeavyHome& h) {
    for (const ReadSource& source : sourcesOf(agents, h.home, currentDate()))
      paths.push_back(source.path);
    paths.insert(paths.end(), h.tails256.begin(), h.tails256.end());
    paths.insert(paths.end(), h.tails512.begin(), h.tails512.end());
    for (const auto& entry : fs::directory_iterator(h.home / ".claude/sessions"))
      paths.push_back(entry.path());
    for (const fs::path& file : ClaudeReader::readingFiles(h.home / ".claude", h.home))
      paths.push_back(file);
    const fs::path database = Credentials::cursorDatabase(h.home);
    paths.insert(paths.end(), {database, fs::path(database.string() + "-wal")});
    for (const Sleepers* live : {h.claude.get(), h.codex.get()})
      pids.insert(pids.end(), live->pids().begin(), live->pids().end());
  }

  void look() const {
    struct stat info {};
    for (const fs::path& path : paths) benchmark::DoNotOptimize(::stat(path.c_str(), &info));
    benchmark::DoNotOptimize(ProcessTree::newestPID());
    for (pid_t pid : pids) benchmark::DoNotOptimize(::kill(pid, 0));
  }
};

void BM_IdlePass(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  UnavoidableLooks looks(h);
  Scratch empty;
  SnapshotReader::Memo emptyMemo;
  SnapshotReader::read(agents, currentDate(), empty.path(), emptyMemo);
  sideBySide(state,
             [&](SnapshotReader::Memo& memo) {
               Snapshot snapshot = SnapshotReader::read(agents, currentDate(), h.home, memo);
               benchmark::DoNotOptimize(snapshot);
             },
             {{"looks_floor", [&] { looks.look(); }},
              {"empty_home", [&] {
                 benchmark::DoNotOptimize(
                     SnapshotReader::read(agents, currentDate(), empty.path(), emptyMemo));
               }}});
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMillisecond)->Iterations(50);

// The assistant's text in an appended exchange: plain, or markdown from its first line on.
std::string saidText(bool markdown) {
  if (!markdown) return std::string(1800, 'a');
  std::string text =
      R"(Done: the **build** passes. I changed `Makefile` and the tests:\n\n- `make test` runs )"
      R"(them\n- see [the notes](docs/notes.md)\n\n)";
  return text + std::string(1800 - text.size(), 'a');
}

// One exchange as Claude Code appends it: about 2 KB.
std::string appendedExchange(int n, bool markdown = false) {
  return R"({"type":"user","gitBranch":"main","message":{"role":"user","content":[{"type":"text","text":"Step )" +
         std::to_string(n) +
         R"( please"}]}})"
         "\n" +
         R"({"type":"assistant","gitBranch":"main","message":{"role":"assistant","model":"claude-opus-4-1-20250805","content":[{"type":"text","text":")" +
         saidText(markdown) +
         R"("}],"usage":{"input_tokens":12,"cache_creation_input_tokens":3100,"cache_read_input_tokens":)" +
         std::to_string(151000 + n) + "}}}\n";
}

// The floor: each transcript's appended bytes read, as a program that knew where they start.
double readAppendedSeconds(const std::vector<fs::path>& files, std::int64_t bytes) {
  std::string buffer(static_cast<size_t>(bytes), '\0');
  auto start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (::pread(fd, buffer.data(), buffer.size(), end - bytes) < 0) buffer.clear();
    ::close(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AppendedClaudeSessions(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  const fs::path folder = h.home / ".claude";
  std::vector<fs::path> transcripts(h.tails256.begin(),
                                    h.tails256.begin() + HeavyHome::claudeSessions);
  FileMemo memo;
  auto read = [&] {
    auto start = std::chrono::steady_clock::now();
    auto found = ClaudeReader::conversations(
        folder, ProcessTree::isRunning, [](int64_t) { return std::optional<int64_t>(); }, nullptr,
        &memo);
    memo.endPass();
    if (found.size() != transcripts.size()) throw std::runtime_error("sessions missing");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  read();
  // The same transcripts read apart, into a memo and tails of their own, per transcript.
  FileMemo transcriptMemo;
  std::vector<GrowingTail> tails(transcripts.size());
  auto perTranscript = [&](const std::function<void(size_t)>& readOne) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < transcripts.size(); ++i) readOne(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(transcripts.size());
  };
  auto readTranscript = [&](size_t i) {
    benchmark::DoNotOptimize(ClaudeReader::contextUseOfTranscript(transcripts[i], transcriptMemo));
  };
  auto updateTail = [&](size_t i) {
    tails[i].update(transcripts[i], ClaudeReader::transcriptTailBytes);
  };
  perTranscript(readTranscript);
  perTranscript(updateTail);
  std::vector<double> ratios, perSession, floors, transcriptCosts, tailCosts;
  int n = 0;
  for (auto _ : state) {
    double idle = read();
    state.PauseTiming();
    std::string exchange = appendedExchange(++n);
    for (const fs::path& t : transcripts) std::ofstream(t, std::ios::app) << exchange;
    double floor = readAppendedSeconds(transcripts, static_cast<std::int64_t>(exchange.size()));
    state.ResumeTiming();
    double appended = read();
    state.PauseTiming();
    double transcriptAppended = perTranscript(readTranscript);
    transcriptCosts.push_back(transcriptAppended - perTranscript(readTranscript));
    double tailAppended = perTranscript(updateTail);
    tailCosts.push_back(tailAppended - perTranscript(updateTail));
    state.ResumeTiming();
    double session = (appended - idle) / static_cast<double>(transcripts.size());
    perSession.push_back(session);
    floors.push_back(floor / static_cast<double>(transcripts.size()));
    ratios.push_back(session / (floor / static_cast<double>(transcripts.size())));
  }
  state.counters["session_us"] = median(perSession) * 1e6;
  state.counters["appended_read_us"] = median(floors) * 1e6;
  state.counters["x_appended_read"] = median(ratios);
  state.counters["transcript_us"] = median(transcriptCosts) * 1e6;
  state.counters["tail_us"] = median(tailCosts) * 1e6;
}
BENCHMARK(BM_AppendedClaudeSessions)->Unit(benchmark::kMillisecond)->Iterations(100);

// The scan of one appended exchange alone, without any file, beside the parse of its lines by
// the same JSON parser (one parser kept, as the readers keep one per thread): what any reader
// of them must spend.
void BM_ScanAppendedExchange(benchmark::State& state) {
  const std::string exchange = appendedExchange(1, state.range(0) != 0);
  simdjson::dom::parser parser;
  auto parseLines = [&] {
    size_t elements = 0;
    for (size_t start = 0, end; (end = exchange.find('\n', start)) != std::string::npos;
         start = end + 1) {
      simdjson::dom::element root;
      if (parser.parse(exchange.data() + start, end - start).get(root) == simdjson::SUCCESS)
        elements += root.get_object().size();
    }
    return elements;
  };
  std::vector<double> scans, parses, ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ClaudeReader::contextUseFromTranscript(exchange));
    auto scanned = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parseLines());
    auto parsed = std::chrono::steady_clock::now();
    scans.push_back(std::chrono::duration<double>(scanned - start).count());
    parses.push_back(std::chrono::duration<double>(parsed - scanned).count());
    ratios.push_back(scans.back() / parses.back());
  }
  state.counters["scan_us"] = median(scans) * 1e6;
  state.counters["parse_us"] = median(parses) * 1e6;
  state.counters["x_parse"] = median(ratios);
}
BENCHMARK(BM_ScanAppendedExchange)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1);

// A home with 1,000 rollouts begun today (each headed by its instructions) and one codex
// process whose folder is none of theirs.
struct ManyRollouts {
  static constexpr int rollouts = 1000;
  Scratch scratch;
  fs::path home = scratch / "home";
  std::unique_ptr<Sleepers> codex;

  ManyRollouts() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char day[16];
    strftime(day, sizeof day, "%Y/%m/%d", &local);
    std::string head =
        R"({"timestamp":"2025-06-15T09:00:00.000Z","type":"session_meta","payload":{"id":"r)";
    for (int i = 0; i < rollouts; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "rollout-%04d.jsonl", i);
      writeFile(home / ".codex/sessions" / day / name,
                head + std::to_string(i) + R"(","cwd":"/home/me/dev/p)" + std::to_string(i) +
                    R"(","instructions":")" + std::string(16000, 'i') +
                    R"("}})"
                    "\n"
                    R"({"type":"event_msg","payload":{"type":"task_complete"}})"
                    "\n");
    }
    writeFile(home / ".codex/auth.json",
              R"({"auth_mode":"chatgpt","tokens":{"access_token":"t"}})");
    codex = std::make_unique<Sleepers>(scratch / "bin", "codex", 1);
  }
};

void BM_UnmatchedCodex(benchmark::State& state) {
  ManyRollouts many;
  sideBySide(state, [&](SnapshotReader::Memo& memo) {
    Snapshot snapshot = SnapshotReader::read({Agent::codex}, currentDate(), many.home, memo);
    benchmark::DoNotOptimize(snapshot);
  });
}
BENCHMARK(BM_UnmatchedCodex)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ProcessTable(benchmark::State& state) {
  std::vector<double> cpu;
  for (auto _ : state) {
    double start = cpuSeconds();
    auto found = ProcessTree::processesWhosePathContainsAny({"claude", "codex", "cursor"});
    cpu.push_back(cpuSeconds() - start);
    benchmark::DoNotOptimize(found);
  }
  state.counters["cpu_ms"] = median(cpu) * 1000;
}
BENCHMARK(BM_ProcessTable)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tidemark::bench
