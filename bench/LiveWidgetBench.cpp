// The live widget's cost on a desktop: `tidemark-widget run` with its three sizes on the sample
// snapshot, on a private X display (Xvfb: liveWidget) and on the tests' stand-in for a Wayland
// compositor with the layer-shell protocol (liveWidgetWayland; scale 2), once its windows or
// layer surfaces are drawn. Each iteration starts the host, waits until its three windows are
// mapped (its three surfaces have shown a frame) and it has settled (2 s), reads its
// resident and private dirty memory from /proc/PID/smaps_rollup, counts its threads' context
// switches over 5 idle seconds (wake-ups while nothing changes), and ends it. The floor is an
// empty program (`sleep`) measured the same way. Counters: median_rss_MB, median_dirty_MB,
// median_wakeups (over the 5 s), floor_rss_MB, floor_dirty_MB. The goal: under 40 MB resident and
// 15 MB private dirty for the three sizes together, and no wake-ups.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "tests/live/StandInCompositor.hpp"

extern char** environ;

namespace tidemark::bench {
namespace {

using namespace std::chrono_literals;

pid_t start(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// A private X server; its display name (":N") through -displayfd.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv = {
        "/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
        "-screen",       "0",          "1920x1080x24"};
    pid = start(argv);
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    std::string number;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~Xvfb() { end(pid); }
};

// Kilobytes of `key` in /proc/PID/smaps_rollup.
double kilobytes(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  return 0;
}

// The context switches of every thread of `pid` so far.
long switches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  if (dir) closedir(dir);
  return total;
}

// The mapped top-level windows whose _NET_WM_PID is `pid`.
int mappedWindowsOf(Display* d, pid_t pid) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  int found = 0;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data && n == 1 && pid_t(*reinterpret_cast<long*>(data)) == pid)
      ++found;
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The iterations: starts the host on the sample snapshot in `scratch`, waits until `shown` tells
// that its three sizes are drawn, measures it and an empty program.
void measure(benchmark::State& state, const Scratch& scratch,
             const std::function<bool(pid_t)>& shown) {
  if (auto error = SnapshotStore(scratch.path()).write(Snapshot::sample(currentDate()))) {
    state.SkipWithError(error.message().c_str());
    return;
  }
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  setenv("TIDEMARK_INTERFACE_STYLE", "Dark", 1);
  std::vector<double> rss, dirty, wakeups, floorRss, floorDirty;
  for (auto _ : state) {
    const pid_t pid = start({TIDEMARK_WIDGET_PROGRAM, "run", "--dir", scratch.path().string()});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // `run` execs the live program in the same process.
    bool drawn = false;
    while (!(drawn = shown(pid)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    if (!drawn) {
      end(pid);
      state.SkipWithError("the widget's windows did not show");
      return;
    }
    std::this_thread::sleep_for(2s);
    rss.push_back(kilobytes(pid, "Rss") / 1024);
    dirty.push_back(kilobytes(pid, "Private_Dirty") / 1024);
    const long before = switches(pid);
    std::this_thread::sleep_for(5s);
    wakeups.push_back(double(switches(pid) - before));
    end(pid);

    const pid_t empty = start({"/bin/sleep", "30"});
    std::this_thread::sleep_for(200ms);
    floorRss.push_back(kilobytes(empty, "Rss") / 1024);
    floorDirty.push_back(kilobytes(empty, "Private_Dirty") / 1024);
    end(empty);
  }
  state.counters["median_rss_MB"] = median(rss);
  state.counters["median_dirty_MB"] = median(dirty);
  state.counters["median_wakeups"] = median(wakeups);
  state.counters["floor_rss_MB"] = median(floorRss);
  state.counters["floor_dirty_MB"] = median(floorDirty);
}

void liveWidget(benchmark::State& state) {
  Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  Display* d = XOpenDisplay(x.display.c_str());
  Scratch scratch;
  measure(state, scratch, [&](pid_t pid) { return mappedWindowsOf(d, pid) >= 3; });
  XCloseDisplay(d);
}

void liveWidgetWayland(benchmark::State& state) {
  Scratch scratch;
  const auto runtime = scratch / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string before = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("DISPLAY");
  // Each iteration's host is a new client: its surfaces are counted from its start (the first
  // look, long before a new process has drawn).
  pid_t counted = 0;
  int shownBefore = 0;
  auto compositor = std::make_unique<testing::StandInCompositor>(runtime);
  if (!compositor->socket()) {
    state.SkipWithError("the stand-in compositor has no socket");
    return;
  }
  setenv("WAYLAND_DISPLAY", compositor->socket(), 1);
  measure(state, scratch, [&](pid_t pid) {
    const int shown = compositor->seen().layersShown;
    if (pid != counted) counted = pid, shownBefore = shown;
    return shown - shownBefore >= 3;
  });
  compositor.reset();
  unsetenv("WAYLAND_DISPLAY");
  if (before.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}

BENCHMARK(liveWidget)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(liveWidgetWayland)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace tidemark::bench
