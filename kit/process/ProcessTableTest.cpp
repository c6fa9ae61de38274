#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "kit/process/ProcessTable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::sleepNamed;
using testing::TempDir;

const Date start = dateFromSeconds(1'750'000'000);

// A process table the test writes: pids handed out as it says, and a count of what the table
// under test read.
struct Table {
  struct Process {
    std::string path, cwd, start;
    bool zombie = false;  // ended, not yet reaped: its program and folder are gone
    bool thread = false;  // another thread of a process: not listed, and no process
  };
  std::map<int64_t, Process> processes;
  int64_t newest = 0;
  std::map<std::string, int> reads;  // "exe", "cwd", "start", "list"
  std::set<int64_t> programsRead;    // the pids whose program was read

  // A new process at `pid`, the pid handed out next (smaller than the newest after a wrap).
  void make(int64_t pid, Process process) {
    processes[pid] = std::move(process);
    newest = pid;
  }

  ProcessTable::System system() {
    auto known = [this](int64_t pid) -> const Process* {
      auto found = processes.find(pid);
      return found == processes.end() ? nullptr : &found->second;
    };
    return {
        .newestPID = [this] { return std::optional(newest); },
        .pids =
            [this] {
              ++reads["list"];
              std::vector<int64_t> pids;
              for (const auto& [pid, process] : processes)
                if (!process.thread) pids.push_back(pid);
              return pids;
            },
        .executablePath = [this, known](int64_t pid) -> std::optional<std::string> {
          ++reads["exe"];
          programsRead.insert(pid);
          const Process* p = known(pid);
          if (!p || p->zombie) return std::nullopt;
          return p->path;
        },
        .workingDirectory = [this, known](int64_t pid) -> std::optional<std::string> {
          ++reads["cwd"];
          const Process* p = known(pid);
          if (!p || p->zombie) return std::nullopt;
          return p->cwd;
        },
        .startTime = [this, known](int64_t pid) -> std::optional<std::string> {
          ++reads["start"];
          const Process* p = known(pid);
          if (!p) return std::nullopt;
          return p->start;
        },
        .isRunning = [known](int64_t pid) { return known(pid) != nullptr; },
        .isProcess = [known](int64_t pid) { return known(pid) && !known(pid)->thread; },
    };
  }
};

// One step between two passes: what happens to the table, when the pass is, what it finds, and
// which pids' programs it reads: the processes found before, the new ones, and those new at the
// pass before that showed another program then.
struct Step {
  std::string what;
  std::function<void(Table&)> change;
  double seconds;  // after the first pass
  std::vector<RunningProcess> found;
  std::set<int64_t> programsRead;
  int fullLooks = 1;
  bool asAFreshLook = true;  // a fresh table finds the same
};

TEST(ProcessTable, EachPassFindsWhatAFullLookWouldLookingOnlyAtTheFoundAndTheNew) {
  Table table;
  for (int64_t pid : {5, 6, 7}) table.make(pid, {"/usr/bin/bash", "/", std::to_string(pid)});
  table.make(20, {"/opt/bin/codex", "/a", "20"});
  ProcessTable kept(table.system());
  const std::vector<std::string_view> texts = {"codex", "/share/cursor/cursor"};
  auto codex = [](int64_t pid, const char* cwd) {
    return RunningProcess{pid, "/opt/bin/codex", cwd};
  };
  auto none = [](Table&) {};

  // The pids from `first` to `last`, and `others`.
  auto pids = [](int64_t first, int64_t last, std::set<int64_t> others) {
    for (int64_t pid = first; pid <= last; ++pid) others.insert(pid);
    return others;
  };

  const std::vector<Step> steps = {
      {"the first look is a full one", none, 0, {codex(20, "/a")}, {5, 6, 7, 20}},
      {"nothing made: only the process found", none, 1, {codex(20, "/a")}, {20}},
      {"a thread of the codex made: the few new pids are looked at",
       [](Table& t) {
         t.make(25, {"/opt/bin/codex", "/a", "20", false, true});
       },
       2,
       {codex(20, "/a")},
       pids(21, 25, {20})},
      {"a codex started",
       [](Table& t) {
         t.make(30, {"/opt/bin/codex", "/b", "30"});
       },
       3,
       {codex(20, "/a"), codex(30, "/b")},
       pids(26, 30, {20})},
      {"a codex ended", [](Table& t) { t.processes.erase(20); }, 4, {codex(30, "/b")}, {20, 30}},
      {"a codex gone a zombie", [](Table& t) { t.processes[30].zombie = true; }, 5, {}, {30}},
      {"the pids wrapped around to a codex at a small pid: the listing's new pids",
       [](Table& t) {
         t.processes.erase(30);
         t.make(35, {"/opt/bin/codex", "/x", "35"});
         t.make(40, {"/usr/bin/bash", "/", "40"});
         t.make(3, {"/opt/bin/codex", "/c", "41"});
       },
       6,
       {codex(3, "/c"), codex(35, "/x")},
       {3, 35, 40}},
      {"a found codex's pid taken by another codex",
       [](Table& t) {
         t.processes.erase(35);
         t.make(35, {"/opt/bin/codex", "/d", "99"});
       },
       7,
       {codex(3, "/c"), codex(35, "/d")},
       pids(4, 35, {3, 40})},
      {"a found codex changed folder",
       [](Table& t) { t.processes[3].cwd = "/e"; },
       8,
       {codex(3, "/e"), codex(35, "/d")},
       {3, 5, 6, 7, 35}},
      {"a new shell after many pids: the listing's new pids",
       [](Table& t) {
         t.make(150, {"/usr/bin/bash", "/", "150"});
       },
       9,
       {codex(3, "/e"), codex(35, "/d")},
       {3, 35, 40, 150}},
      {"the new shell became a codex",
       [](Table& t) { t.processes[150].path = "/opt/bin/codex"; },
       10,
       {codex(3, "/e"), codex(35, "/d"), codex(150, "/")},
       {3, 35, 40, 150}},
      {"an old shell became a codex without a new pid: not seen before the minute",
       [](Table& t) { t.processes[5].path = "/opt/bin/codex"; },
       11,
       {codex(3, "/e"), codex(35, "/d"), codex(150, "/")},
       {3, 35, 150},
       1,
       false},
      {"...and seen at the minute's full look",
       none,
       60,
       {codex(3, "/e"), codex(5, "/"), codex(35, "/d"), codex(150, "/")},
       {3, 5, 6, 7, 35, 40, 150},
       2},
  };
  for (const Step& step : steps) {
    step.change(table);
    table.programsRead.clear();
    kept.begin(start + Seconds(step.seconds));
    EXPECT_EQ(kept.processesWhosePathContainsAny(texts), step.found) << step.what;
    EXPECT_EQ(table.programsRead, step.programsRead) << step.what;
    EXPECT_EQ(kept.fullLooks(), step.fullLooks) << step.what;
    ProcessTable fresh(table.system());
    fresh.begin(start + Seconds(step.seconds));
    if (step.asAFreshLook) {
      EXPECT_EQ(fresh.processesWhosePathContainsAny(texts), step.found) << step.what;
    }
  }
  EXPECT_EQ(kept.startTime(35), "99");
  // Nothing made: /proc is not listed. Asked again in one pass: one look.
  table.reads.clear();
  kept.begin(start + Seconds(61));
  kept.processesWhosePathContainsAny(texts);
  kept.processesWhosePathContainsAny(texts);
  EXPECT_EQ(table.reads["list"], 0);
  EXPECT_EQ(table.reads["exe"], 4);
}

TEST(ProcessTable, AStartTimeIsReadAgainOnlyWhenItsPidMayHaveBeenHandedOut) {
  Table table;
  table.make(10, {"/usr/bin/claude", "/", "100"});
  table.make(20, {"/opt/bin/codex", "/", "200"});
  ProcessTable kept(table.system());
  auto startOf = [&](int64_t pid, double seconds) {
    kept.begin(start + Seconds(seconds));
    return kept.startTime(pid);
  };
  EXPECT_EQ(startOf(10, 0), "100");
  EXPECT_EQ(table.reads["start"], 1);
  table.newest = 30;  // other pids handed out
  EXPECT_EQ(startOf(10, 1), "100");
  EXPECT_EQ(table.reads["start"], 1);

  // The process ended and another took its pid after a wrap.
  table.processes.erase(10);
  EXPECT_EQ(startOf(10, 2), std::nullopt);
  table.make(10, {"/usr/bin/claude", "/", "110"});
  EXPECT_EQ(startOf(10, 3), "110");
  EXPECT_EQ(table.reads["start"], 3);
  // Read again once a minute, and for a pid not asked in the pass before.
  EXPECT_EQ(startOf(10, 3 + 59), "110");
  EXPECT_EQ(table.reads["start"], 3);
  EXPECT_EQ(startOf(10, 3 + 60), "110");
  EXPECT_EQ(table.reads["start"], 4);
  kept.begin(start + Seconds(64));
  EXPECT_EQ(startOf(10, 65), "110");
  EXPECT_EQ(table.reads["start"], 5);

  // A found process's start time comes with the look.
  kept.begin(start + Seconds(66));
  kept.processesWhosePathContainsAny({"codex"});
  int reads = table.reads["start"];
  EXPECT_EQ(kept.startTime(20), "200");
  EXPECT_EQ(table.reads["start"], reads);
}

// Waits until `ready` holds, for at most five seconds.
bool eventually(const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ProcessTable, KeptAcrossPassesItFollowsRealProcessesAsAFreshLookDoes) {
  TempDir dir;
  const std::filesystem::path codex = sleepNamed(dir / "bin", "codex");
  const std::string bin = (dir / "bin").string();
  const std::vector<std::string_view> texts = {bin};
  ProcessTable kept;
  Date now = start;
  auto pass = [&] {
    kept.begin(now += Seconds(1));
    std::set<int64_t> pids;
    for (const RunningProcess& p : kept.processesWhosePathContainsAny(texts)) pids.insert(p.pid);
    return pids;
  };
  auto runs = [](const Child& child, const std::string& command) {
    return eventually([&] { return ProcessTree::commandName(child.pid()) == command; });
  };
  std::optional<Child> first(std::in_place, std::vector<std::string>{codex.string(), "30"});
  ASSERT_TRUE(runs(*first, "codex"));
  EXPECT_EQ(pass(), std::set<int64_t>{first->pid()});
  Child second({codex.string(), "30"}, dir.path());
  ASSERT_TRUE(runs(second, "codex"));
  EXPECT_EQ(pass(), (std::set<int64_t>{first->pid(), second.pid()}));
  kept.begin(now += Seconds(1));
  EXPECT_EQ(kept.processesWhosePathContainsAny(texts),
            ProcessTree::processesWhosePathContainsAny(texts));
  first.reset();
  EXPECT_EQ(pass(), std::set<int64_t>{second.pid()});
  EXPECT_EQ(kept.fullLooks(), 1);

  // Shells that turn into a codex when told, keeping their pids: one looked at while new is
  // found at the next pass, an older one by the minute's full look at the latest.
  auto shell = [&](const std::filesystem::path& go) {
    return std::vector<std::string>{"/bin/sh", "-c",
                                    "while [ ! -e '" + go.string() +
                                        "' ]; do sleep 0.01; done; exec '" + codex.string() +
                                        "' 30"};
  };
  auto becomesCodex = [&](const Child& child, const std::filesystem::path& go) {
    testing::writeFile(go, "");
    return runs(child, "codex");
  };
  Child young(shell(dir / "young")), old(shell(dir / "old"));
  ASSERT_TRUE(runs(young, "sh") && runs(old, "sh"));
  EXPECT_EQ(pass(), std::set<int64_t>{second.pid()});
  ASSERT_TRUE(becomesCodex(young, dir / "young"));
  EXPECT_EQ(pass(), (std::set<int64_t>{second.pid(), young.pid()}));
  ASSERT_TRUE(becomesCodex(old, dir / "old"));
  EXPECT_EQ(pass(), (std::set<int64_t>{second.pid(), young.pid()}));
  now += ProcessTable::fullLookPeriod;
  EXPECT_EQ(pass(), (std::set<int64_t>{second.pid(), young.pid(), old.pid()}));
  EXPECT_EQ(kept.fullLooks(), 2);
}

}  // namespace
}  // namespace tidemark
