// What repeated passes keep of the process table, so that a pass checks the processes it found
// before and the new ones instead of every process on the machine.
//
// The kernel hands out pids in rising order, wrapping around at its largest pid, and names the
// last one handed out, to a process or a thread (ProcessTree::newestPID). So the processes made
// since the last look are those whose pids lie after the newest pid then, up to the newest pid
// now: while it stays the same no process was made, and every other process is the one it was
// (its start time too). A few new pids are looked at one by one, many by a listing of /proc. A new
// process still shows its parent's program until it execs its own, so one that did not match is
// looked at again in the next pass. A process can turn into another program without a new pid (a
// shell's `exec codex`), which nothing announces, and a whole round of pids between two looks would
// hide in the count, so every process is looked at again at least once a `fullLookPeriod`; the
// first look is a full one, as ProcessTree's look.
//
// Not thread-safe: one pass at a time, on its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/process/ProcessTree.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

class ProcessTable {
 public:
  // What the table reads of the system; ProcessTree's answers, another table in tests.
  struct System {
    std::function<std::optional<int64_t>()> newestPID = ProcessTree::newestPID;
    std::function<std::vector<int64_t>()> pids = ProcessTree::pids;
    std::function<std::optional<std::string>(int64_t)> executablePath = ProcessTree::executablePath;
    std::function<std::optional<std::string>(int64_t)> workingDirectory =
        ProcessTree::workingDirectory;
    std::function<std::optional<std::string>(int64_t)> startTime = ProcessTree::startTime;
    std::function<bool(int64_t)> isRunning = ProcessTree::isRunning;
    std::function<bool(int64_t)> isProcess = ProcessTree::isProcess;
  };

  // A process can become an agent without a new pid: every process is looked at this often.
  static constexpr std::chrono::seconds fullLookPeriod{60};
  // Up to this many pids handed out since the last look are looked at one by one; more, and
  // /proc is listed (which costs about as much as looking at a hundred pids).
  static constexpr int64_t mostPidsLookedAt = 64;

  ProcessTable();
  explicit ProcessTable(System system) : system_(std::move(system)) {}

  // Begins a pass at `now`: the answers until the next call are those of the table at this
  // moment. Reads only the newest pid.
  void begin(Date now);

  // The processes whose executable path contains any of `texts`, as
  // ProcessTree::processesWhosePathContainsAny gives them; looked for once in a pass (again
  // only for other texts).
  const std::vector<RunningProcess>& processesWhosePathContainsAny(
      const std::vector<std::string_view>& texts);

  // The start time of the process `pid`, as ProcessTree::startTime gives it; read again only
  // when `pid` may have been handed out since it was read (and once a `fullLookPeriod`). Absent
  // for a process that is gone.
  std::optional<std::string> startTime(int64_t pid);

  // How many looks at every process were made.
  int fullLooks() const { return fullLooks_; }

 private:
  struct Found {
    RunningProcess process;
    std::optional<std::string> start;
  };
  struct Start {
    std::optional<std::string> value;
    std::optional<int64_t> newest;  // the newest pid when it was last known true
    Date readAt;
    bool asked = true;  // in the present pass
  };

  // Whether `pid` may have been handed out to a process since the newest pid was `since`.
  bool handedOutSince(int64_t pid, const std::optional<int64_t>& since) const;
  bool needsFullLook() const;
  std::optional<RunningProcess> matching(int64_t pid, bool* exists = nullptr) const;
  // `exists` is set when the pid's program could be read.
  std::optional<Found> lookAt(int64_t pid, bool* exists = nullptr) const;
  void lookAtEvery();
  void lookAtNew();

  System system_;
  Date now_{};
  std::optional<int64_t> newest_;  // this pass's newest pid
  std::vector<std::string> texts_;
  bool looked_ = false;  // in this pass, for texts_
  std::vector<RunningProcess> answer_;

  std::vector<Found> found_;             // at the last look, ascending pid
  std::vector<int64_t> young_;           // new at the last look and not found, ascending
  std::optional<int64_t> lookedNewest_;  // the newest pid at the last look
  std::optional<Date> lastFullLook_;
  int fullLooks_ = 0;
  std::map<int64_t, Start> starts_;
};

}  // namespace tidemark
