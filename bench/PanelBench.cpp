// The start of the panel commands, as panels and Claude Code start them: one process per
// iteration, from its start to its exit, with its output read. Side by side with the floors: an
// empty C++ program, one that only loads the front's libraries, and a status-line script that
// calls jq on the same input (the usual hand-made Claude Code status line). Counter median_ms:
// the median wall time of the iterations. The goal: line and statusline under 4 ms each, in the
// C locale and in a 12-hour one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotStore.hpp"

namespace tidemark::bench {
namespace {

// Claude Code's status-line input, as it sends it on a plan with rate limits.
const std::string claudeInput =
    R"({"hook_event_name":"Status","session_id":"abc","transcript_path":"/tmp/t.jsonl",)"
    R"("cwd":"/work/site","model":{"id":"claude-opus-4-1","display_name":"Opus"},)"
    R"("workspace":{"current_dir":"/work/site","project_dir":"/work/site"},"version":"2.0.1",)"
    R"("context_window":{"context_window_size":200000,"used_percentage":42,)"
    R"("current_usage":{"input_tokens":2000,"output_tokens":300,)"
    R"("cache_creation_input_tokens":4000,"cache_read_input_tokens":78000}},)"
    R"("rate_limits":{"five_hour":{"used_percentage":23,"resets_at":1797861900},)"
    R"("seven_day":{"used_percentage":41,"resets_at":1798034400}}})";

// The hand-made status line: the model, the context and the two windows through jq.
const std::string jqScript =
    "input=$(cat)\n"
    "echo \"$input\" | jq -r '\"\\(.model.display_name) · ctx \\(.context_window.used_percentage)% "
    "· "
    "5h \\(.rate_limits.five_hour.used_percentage)% · Weekly "
    "\\(.rate_limits.seven_day.used_percentage)%\"'\n";

// Runs `argv` with `input` (a file) on standard input and its output read to the end; seconds
// from the start to the reaped exit. Started by posix_spawn, as a small program would start it:
// a fork would add the copy of this process's own mappings (ICU, the benchmark library) to every
// figure.
double runOnce(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(argv[0] + " cannot start");
  }
  char buffer[4096];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return std::chrono::duration<double>(end - start).count();
}

class Panel {
 public:
  Panel() {
    if (auto error = SnapshotStore(scratch_.path()).write(Snapshot::sample(currentDate())))
      throw std::runtime_error("cannot write the sample");
    writeFile(scratch_ / "input.json", claudeInput);
    writeFile(scratch_ / "statusline.sh", jqScript);
  }
  std::string dir() const { return scratch_.path().string(); }
  std::string input() const { return (scratch_ / "input.json").string(); }
  std::string script() const { return (scratch_ / "statusline.sh").string(); }

 private:
  Scratch scratch_;
};

void measure(benchmark::State& state, const std::vector<std::string>& argv, const Panel& panel) {
  // Unmeasured starts first, so that each figure finds the files cached and the processor awake
  // (a panel starts the command every few seconds, Claude Code at every update).
  for (int i = 0; i < 30; ++i) runOnce(argv, panel.input());
  std::vector<double> times;
  for (auto _ : state) {
    double t = runOnce(argv, panel.input());
    state.SetIterationTime(t);
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2] * 1000;
}

const Panel& panel() {
  static const Panel p;
  return p;
}

void BM_EmptyProgram(benchmark::State& state) {
  measure(state, {TIDEMARK_EMPTY_PROGRAM}, panel());
}

// The floor of the front itself: the C++ runtime and simdjson loaded, nothing done.
void BM_LibrariesProgram(benchmark::State& state) {
  measure(state, {TIDEMARK_LIBRARIES_PROGRAM}, panel());
}

void BM_Line(benchmark::State& state) {
  measure(state, {TIDEMARK_PROGRAM, "line", "--dir", panel().dir()}, panel());
}

void BM_LineWaybar(benchmark::State& state) {
  measure(state, {TIDEMARK_PROGRAM, "line", "--format", "waybar", "--dir", panel().dir()}, panel());
}

// The same in a 12-hour locale (the front shows its clock from the face tidemark-full keeps at
// the first run, outside the timing).
void BM_LineWaybar12Hour(benchmark::State& state) {
  std::optional<std::string> saved;
  if (const char* all = getenv("LC_ALL")) saved = all;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  std::vector<std::string> argv = {TIDEMARK_PROGRAM, "line",  "--format",
                                   "waybar",         "--dir", panel().dir()};
  runOnce(argv, panel().input());
  measure(state, argv, panel());
  saved ? setenv("LC_ALL", saved->c_str(), 1) : unsetenv("LC_ALL");
}

void BM_Statusline(benchmark::State& state) {
  measure(state, {TIDEMARK_PROGRAM, "statusline", "--dir", panel().dir()}, panel());
}

void BM_JqStatusLineScript(benchmark::State& state) {
  measure(state, {"/bin/sh", panel().script()}, panel());
}

BENCHMARK(BM_EmptyProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LibrariesProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Line)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LineWaybar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LineWaybar12Hour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Statusline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_JqStatusLineScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
}  // namespace tidemark::bench
