// What following other machines costs the daemon beside its local pass, in this process:
//   - LocalPass: the daemon's local pass alone (Pass::readLocal) on the heavy home
//     (bench/support/HeavyHome.hpp);
//   - RemotePass/N: what N hosts add to a pass: each host's new line (the heavy home's own
//     reading, as the remote's `read --json --follow` prints it) decoded, and the merge of the
//     N readings into the local one. Its counters put it beside the local pass: local_pass_ms
//     (that pass's median over 5 runs) and ratio (this pass over it);
//   - IdleHour/N: an hour of N connected hosts that change nothing: 60 keep-alive lines a host,
//     read through a real RemoteHost from a stand-in ssh that prints them (the stand-in's own CPU
//     is not counted: only the reading side). The real link adds ssh's process, not counted here.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/companion/RemoteHost.hpp"
#include "kit/companion/RemoteMerge.hpp"
#include "kit/companion/RemoteStream.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

std::vector<Agent> agents() {
  return {allAgents.begin(), allAgents.end()};
}

Pass& localPass() {
  static Pass pass(agents(), heavyHome().home);
  return pass;
}

// CPU seconds of this process's own thread.
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double localPassMedianMs() {
  static double median = [] {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
      double start = threadCpu();
      localPass().readLocal(currentDate());
      runs.push_back((threadCpu() - start) * 1000);
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
  }();
  return median;
}

void LocalPass(benchmark::State& state) {
  for (auto _ : state) {
    localPass().readLocal(currentDate());
    benchmark::DoNotOptimize(localPass().local());
  }
}
BENCHMARK(LocalPass)->Unit(benchmark::kMillisecond);

void RemotePass(benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  localPass().readLocal(currentDate());
  const Snapshot local = localPass().local();
  const std::string line = RemoteStream::line(RemoteStream::shared(local, false));
  double cpu = 0;
  for (auto _ : state) {
    double start = threadCpu();
    std::vector<RemoteMerge::Remote> remotes;
    for (int i = 0; i < hosts; ++i) {
      auto received = RemoteStream::decode(line);
      remotes.push_back({"host-" + std::to_string(i),
                         {.answeredAt = currentDate()},
                         std::get<Snapshot>(std::move(received))});
    }
    benchmark::DoNotOptimize(RemoteMerge::merged(local, remotes));
    cpu += threadCpu() - start;
  }
  double passMs = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["line_bytes"] = static_cast<double>(line.size());
  state.counters["local_pass_ms"] = localPassMedianMs();
  state.counters["ratio"] = passMs / localPassMedianMs();
}
BENCHMARK(RemotePass)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void IdleHour(benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  Scratch scratch;
  // An hour of one host's keep-alives, then the end of its link.
  writeFile(scratch / "ssh",
            "#!/bin/sh\nyes '" + std::string(RemoteStream::keepAlive) + "' | head -n 60\n");
  fs::permissions(scratch / "ssh", fs::perms::owner_all);
  RemoteHost::Link link{.ssh = {(scratch / "ssh").string()}, .controlFolder = scratch.path()};
  for (auto _ : state) {
    std::vector<std::unique_ptr<RemoteHost>> links;
    for (int i = 0; i < hosts; ++i) {
      links.push_back(std::make_unique<RemoteHost>("host-" + std::to_string(i)));
      links.back()->connectIfDue(link, RemoteHost::Clock::now());
    }
    for (bool any = true; any;) {
      any = false;
      std::vector<pollfd> fds;
      for (auto& host : links)
        for (int fd : host->fds()) fds.push_back({fd, POLLIN, 0});
      if (fds.empty()) break;
      any = true;
      poll(fds.data(), fds.size(), 1000);
      for (auto& host : links) host->takeInput(RemoteHost::Clock::now(), currentDate());
    }
  }
}
BENCHMARK(IdleHour)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidemark::bench
