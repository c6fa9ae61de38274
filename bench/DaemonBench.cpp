// What the daemon costs while nothing happens: `tidemark daemon` runs on the heavy home
// (bench/support/HeavyHome.hpp) with Cursor idle (its writer holds the database open and writes
// nothing), the accounts and status pages unreachable so nothing waits on a network. After its
// first pass, the daemon and an idle `sleep` (the floor) started beside it are watched for the
// same while: their CPU time (utime + stime of /proc/PID/stat, with cutime + cstime of the
// helpers they waited for), the bytes they had written to storage (write_bytes of
// /proc/PID/io: only what reaches a block device) and the bytes they passed to write() (wchar:
// the upper bound, counting tmpfs, pipes and the null device too), scaled to an hour, and their
// memory at the end: the peak resident set (VmHWM), and from /proc/PID/smaps_rollup the
// proportional set (Pss: each shared page divided among the processes that map it, the fair
// share of the shared libraries; its anonymous part, Pss_Anon, is the process's own memory, the
// rest depends on how many other processes map the same libraries) and the private dirty pages
// (what the process alone costs).
// The files of the state and cache folders made, replaced, changed or removed in the while are
// counted too (by inode, size and modification time, looked at every second: each rewrite of a
// file counts), and the daemon's wake-ups: the context switches of all its threads, what a
// timer that fires too often shows first.
//
// The while is 65 seconds (the minute's local pass); TIDEMARK_BENCH_IDLE_SECONDS=3600 watches
// a whole hour, with every rewrite that happens only every few minutes. The state and cache
// folders are under $TMPDIR (or /tmp), which must be a real disk for write_bytes to count: the
// "state_on_tmpfs" counter says 1 when it is not. On ext4 with a journal (a desktop's usual
// disk) write_bytes counts only the data pages of what is written; without one the metadata
// blocks each replaced file dirties count too (13 to 36 KB more per file here), so the figure
// depends on the disk under $TMPDIR. TIDEMARK_BENCH_DAEMON names another
// tidemark-full to measure (an earlier build kept aside). XDG_RUNTIME_DIR (where Cursor's copy
// goes) is a private folder under /dev/shm, memory as on a desktop.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bench/support/BenchSupport.hpp"
#include "bench/support/HeavyHome.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

using namespace std::chrono_literals;

std::chrono::seconds idleFor() {
  const char* text = std::getenv("TIDEMARK_BENCH_IDLE_SECONDS");
  long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 65);  // at least one minute's local pass
}

struct Usage {
  double cpuSeconds = 0;
  double writtenBytes = 0;  // write_bytes
  double passedBytes = 0;   // wchar
  double peakMB = 0;
  double pssMB = 0;
  double pssAnonMB = 0;  // of which its own memory, and the rest its share of mapped files
  double privateDirtyMB = 0;
  double switches = 0;  // voluntary and involuntary context switches of every thread
};

double contextSwitchesOf(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stod(line.substr(line.find(':') + 1));
  }
  return total;
}

// Every file under `folder`, with what tells a rewrite from an untouched file.
using Listing = std::map<std::string, std::tuple<ino_t, std::uintmax_t, fs::file_time_type>>;

Listing listingOf(const fs::path& folder) {
  Listing files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat info {};
    if (!it->is_regular_file(ec) || ::lstat(it->path().c_str(), &info) != 0) continue;
    files[it->path().string()] = {info.st_ino, static_cast<std::uintmax_t>(info.st_size),
                                  it->last_write_time(ec)};
  }
  return files;
}

// The files made, removed or changed from one listing to the next.
int changedBetween(const Listing& before, const Listing& after) {
  int changed = 0;
  for (const auto& [path, stamp] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != stamp) ++changed;
  }
  for (const auto& [path, stamp] : before)
    if (!after.contains(path)) ++changed;
  return changed;
}

Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // utime and stime, and cutime and cstime: the helpers it ran and waited for (secret-tool).
  for (int i = 3; i <= 17 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  u.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    double value = 0;
    io >> value;
    if (key == "write_bytes:") u.writtenBytes = value;
    if (key == "wchar:") u.passedBytes = value;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) u.peakMB = std::stod(line.substr(6)) / 1024;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) u.pssMB = std::stod(line.substr(4)) / 1024;
    if (line.starts_with("Pss_Anon:")) u.pssAnonMB = std::stod(line.substr(9)) / 1024;
    if (line.starts_with("Private_Dirty:")) u.privateDirtyMB = std::stod(line.substr(14)) / 1024;
  }
  u.switches = contextSwitchesOf(pid);
  return u;
}

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execWithOnly(argv, env);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool onTmpfs(const fs::path& folder) {
  struct statfs info {};
  return statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

void BM_DaemonIdle(benchmark::State& state) {
  HeavyHome& h = heavyHome();
  Scratch s;
  MemoryFolder runtime;
  const std::string nowhere = "https://127.0.0.1:9";
  std::vector<std::string> env{"HOME=" + h.home.string(),
                               "XDG_CONFIG_HOME=" + (s / "config").string(),
                               "XDG_CACHE_HOME=" + (s / "cache").string(),
                               "XDG_RUNTIME_DIR=" + runtime.path().string(),
                               "TIDEMARK_CLAUDE_API_BASE=" + nowhere,
                               "TIDEMARK_CHATGPT_BASE=" + nowhere,
                               "TIDEMARK_CURSOR_BASE=" + nowhere,
                               "TIDEMARK_GEMINI_BASE=" + nowhere,
                               "TIDEMARK_GITHUB_API_BASE=" + nowhere,
                               "TIDEMARK_STATUS_CLAUDE=" + nowhere + "/",
                               "TIDEMARK_STATUS_CODEX=" + nowhere + "/",
                               "TIDEMARK_STATUS_CURSOR=" + nowhere + "/",
                               "TIDEMARK_STATUS_GEMINI=" + nowhere + "/",
                               "TIDEMARK_STATUS_COPILOT=" + nowhere + "/"};
  const fs::path folder = s / "state";
  const auto idle = idleFor();
  const char* other = std::getenv("TIDEMARK_BENCH_DAEMON");
  const std::string program = other && *other ? other : TIDEMARK_FULL_PROGRAM;
  for (auto _ : state) {
    pid_t daemon = start({program, "daemon", "--dir", folder.string()}, env);
    pid_t floor = start({"/bin/sleep", "100000"}, {});
    // After the first pass the idle time is measured.
    auto until = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(folder / "snapshot.json") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1s);
    Listing stateFiles = listingOf(folder), cacheFiles = listingOf(s / "cache");
    Usage before = usageOf(daemon), floorBefore = usageOf(floor);
    // Looked at every second, so that each rewrite of the same file counts.
    int stateWrites = 0, cacheWrites = 0;
    for (auto end = std::chrono::steady_clock::now() + idle;
         std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          1s, end - std::chrono::steady_clock::now()));
      Listing stateNow = listingOf(folder), cacheNow = listingOf(s / "cache");
      stateWrites += changedBetween(stateFiles, stateNow);
      cacheWrites += changedBetween(cacheFiles, cacheNow);
      stateFiles = std::move(stateNow);
      cacheFiles = std::move(cacheNow);
    }
    Usage after = usageOf(daemon), floorAfter = usageOf(floor);
    state.counters["state_file_writes"] = stateWrites;
    state.counters["cache_file_writes"] = cacheWrites;
    stop(daemon);
    stop(floor);
    double scale = 3600.0 / std::chrono::duration<double>(idle).count();
    auto report = [&](const std::string& prefix, const Usage& from, const Usage& to) {
      state.counters[prefix + "cpu_s_per_hour"] = (to.cpuSeconds - from.cpuSeconds) * scale;
      state.counters[prefix + "written_MB_per_hour"] =
          (to.writtenBytes - from.writtenBytes) * scale / 1e6;
      state.counters[prefix + "wchar_MB_per_hour"] =
          (to.passedBytes - from.passedBytes) * scale / 1e6;
      state.counters[prefix + "peak_rss_MB"] = to.peakMB;
      state.counters[prefix + "pss_MB"] = to.pssMB;
      state.counters[prefix + "pss_anon_MB"] = to.pssAnonMB;
      state.counters[prefix + "private_dirty_MB"] = to.privateDirtyMB;
      state.counters[prefix + "wakeups_per_hour"] = (to.switches - from.switches) * scale;
    };
    report("", before, after);
    report("sleep_", floorBefore, floorAfter);
  }
  state.counters["idle_s"] = static_cast<double>(idle.count());
  state.counters["state_on_tmpfs"] = onTmpfs(s.path()) ? 1 : 0;
}
BENCHMARK(BM_DaemonIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
