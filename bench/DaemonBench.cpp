// What the daemon costs while nothing happens: `tidemark daemon` runs on a home with Claude's
// and Codex's files (the accounts and status pages unreachable, so nothing waits on a network)
// for a while after its first pass; its CPU time (utime + stime of /proc/PID/stat), the bytes it
// had written to storage (write_bytes of /proc/PID/io) and its peak resident memory (VmHWM)
// are read from the process and the first two scaled to an hour. The floor is an idle `sleep`
// measured the same way.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/support/BenchSupport.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto idleFor = 65s;  // at least one of the minute's local passes

struct Usage {
  double cpuSeconds = 0;
  double writtenBytes = 0;
  double peakMB = 0;
};

Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  u.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    double value = 0;
    io >> value;
    if (key == "write_bytes:") u.writtenBytes = value;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) u.peakMB = std::stod(line.substr(6)) / 1024;
  return u;
}

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  return pid;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, const fs::path& ready) {
  for (auto _ : state) {
    pid_t pid = start(argv, env);
    // After the first pass (or a second for the floor), the idle time is measured.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!ready.empty() && !fs::exists(ready) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1s);
    Usage before = usageOf(pid);
    std::this_thread::sleep_for(idleFor);
    Usage after = usageOf(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    double scale = 3600.0 / std::chrono::duration<double>(idleFor).count();
    state.counters["cpu_s_per_hour"] = (after.cpuSeconds - before.cpuSeconds) * scale;
    state.counters["written_MB_per_hour"] = (after.writtenBytes - before.writtenBytes) * scale / 1e6;
    state.counters["peak_rss_MB"] = after.peakMB;
  }
}

void BM_DaemonIdle(benchmark::State& state) {
  Scratch s;
  writeFile(s / "home/.claude/cache/usage.json",
            R"({"five_hour":{"utilization":10,"resets_at":"2099-01-01T00:00:00Z"}})");
  writeFile(s / "home/.codex/sessions/2026/12/21/rollout-a.jsonl", "{}\n");
  fs::create_directories(s / "runtime");
  fs::permissions(s / "runtime", fs::perms::owner_all);
  const std::string nowhere = "https://127.0.0.1:9";
  std::vector<std::string> env{"HOME=" + (s / "home").string(),
                               "XDG_CONFIG_HOME=" + (s / "config").string(),
                               "XDG_CACHE_HOME=" + (s / "cache").string(),
                               "XDG_RUNTIME_DIR=" + (s / "runtime").string(),
                               "TIDEMARK_CLAUDE_API_BASE=" + nowhere,
                               "TIDEMARK_CHATGPT_BASE=" + nowhere,
                               "TIDEMARK_CURSOR_BASE=" + nowhere,
                               "TIDEMARK_STATUS_CLAUDE=" + nowhere + "/",
                               "TIDEMARK_STATUS_CODEX=" + nowhere + "/",
                               "TIDEMARK_STATUS_CURSOR=" + nowhere + "/"};
  measure(state, {TIDEMARK_FULL_PROGRAM, "daemon", "--dir", (s / "state").string()}, env,
          s / "state" / "snapshot.json");
}
BENCHMARK(BM_DaemonIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SleepIdle(benchmark::State& state) {
  measure(state, {"/bin/sleep", "1000"}, {}, {});
}
BENCHMARK(BM_SleepIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
