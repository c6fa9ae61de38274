// The widget's render as the host runs it: one `tidemark-widget render` process per render, at
// scale 2, for each size, on the sample snapshot. Each iteration is a whole process, started
// under /usr/bin/time -v, from exec to exit: time per render, and the process's peak resident
// memory as /usr/bin/time reports it. Counters: median_ms (wall time from start to exit),
// median_cpu_ms (user and system time of the process, less disturbed by a busy machine),
// median_rss_MB (the median of the processes' peaks) and max_rss_MB (the largest peak seen).
// The goal: under 50 ms a render and under 30 MB a process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotStore.hpp"

extern char** environ;

namespace tidemark::bench {
namespace {

struct Finished {
  int status = -1;
  double cpuSeconds = 0;  // user and system time of the process and its children
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// Runs argv to its end with standard error going to `errors`.
Finished runProcess(const std::vector<std::string>& argv, const std::filesystem::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "Maximum resident set size (kbytes): N" of /usr/bin/time -v, in megabytes.
double peakMegabytes(const std::filesystem::path& report) {
  std::ifstream in(report);
  std::string line;
  const std::string key = "Maximum resident set size (kbytes): ";
  while (std::getline(in, line))
    if (auto at = line.find(key); at != std::string::npos)
      return std::stod(line.substr(at + key.size())) / 1024;
  return 0;
}

void render(benchmark::State& state, const char* family) {
  Scratch scratch;
  if (auto error = SnapshotStore(scratch.path()).write(Snapshot::sample(currentDate()))) {
    state.SkipWithError(error.message().c_str());
    return;
  }
  const auto output = scratch / "widget.png";
  const auto report = scratch / "time.txt";
  const std::vector<std::string> argv = {"/usr/bin/time",
                                         "-v",
                                         TIDEMARK_WIDGET_PROGRAM,
                                         "render",
                                         "--family",
                                         family,
                                         "--scale",
                                         "2",
                                         "--dir",
                                         scratch.path().string(),
                                         "-o",
                                         output.string()};
  std::vector<double> walls, cpus, peaks;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Finished finished = runProcess(argv, report);
    const auto end = std::chrono::steady_clock::now();
    if (finished.status != 0) {
      state.SkipWithError("tidemark-widget render failed");
      return;
    }
    const double wall = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(wall);
    walls.push_back(wall * 1000);
    cpus.push_back(finished.cpuSeconds * 1000);
    peaks.push_back(peakMegabytes(report));
  }
  state.counters["median_ms"] = median(walls);
  state.counters["median_cpu_ms"] = median(cpus);
  state.counters["median_rss_MB"] = median(peaks);
  state.counters["max_rss_MB"] = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
}

BENCHMARK_CAPTURE(render, small, "small")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(render, medium, "medium")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(render, large, "large")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace
}  // namespace tidemark::bench
