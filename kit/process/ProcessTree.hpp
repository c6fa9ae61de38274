// Questions the readers put to the process table: is a process alive, which processes run an
// executable whose path holds a text and in which folder, who is a process's parent, and
// which application owns a process. Linux answers them from /proc.
//
// Stateless; safe on any thread. The table changes between calls: a process found by one
// query may be gone by the next. No query reports an error: a failure is a false answer, an
// empty list, a skipped process or an absent pid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark {

// One process found by ProcessTree::processesWhosePathContains.
struct RunningProcess {
  int64_t pid = 0;
  std::string path;  // the executable's full path
  std::string cwd;   // the current working directory

  bool operator==(const RunningProcess&) const = default;
};

// What the application registry knows of a process that is an application.
struct RegisteredApplication {
  bool isRegular = false;                 // an ordinary application with its own windows
  std::optional<std::string> identifier;  // its application identifier, when it has one

  bool operator==(const RegisteredApplication&) const = default;
};

// The registry as a function of the pid: absent for a process that is no application.
using ApplicationRegistry = std::function<std::optional<RegisteredApplication>(int64_t pid)>;

namespace ProcessTree {

// Whether a process with that pid exists: the null signal succeeds, or fails only for lack of
// permission (another user's process). A pid of 0 or below (process groups) or beyond the
// 32-bit range is never signalled and is not running.
bool isRunning(int64_t pid);

// Every process whose executable path contains `text` (case-sensitive), with its working
// directory, in ascending pid order. Processes whose path or working directory cannot be read
// (another user's, or one that just ended) are left out. A deleted executable still counts
// under its old path.
std::vector<RunningProcess> processesWhosePathContains(std::string_view text);
// The same for a path that contains any of `texts`, in one look at the process table.
std::vector<RunningProcess> processesWhosePathContainsAny(
    const std::vector<std::string_view>& texts);

// Every pid in /proc (the processes, not their other threads), ascending.
std::vector<int64_t> pids();

// Whether `pid` names a process and not another thread of one: /proc/PID answers for the id of
// every thread too, though only processes are listed.
bool isProcess(int64_t pid);

// The pid the kernel handed out last, to a process or a thread (the last field of
// /proc/loadavg); absent when it cannot be read. Pids are handed out in rising order until they
// wrap around: while it stays the same, no process was made.
std::optional<int64_t> newestPID();

// The parent's pid; absent when the process does not exist or its status cannot be read.
std::optional<int64_t> parentPID(int64_t pid);

// The process and its ancestors, nearest first: `pid`, its parent, the parent's parent... up
// to but without pid 1 (init, or a session's subreaper start) and pid 0. Empty for a process
// that does not exist; at most 64 long.
std::vector<int64_t> lineage(int64_t pid);

// The process's start time, field 22 of /proc/PID/stat (clock ticks since boot) as written
// there; absent when the process cannot be read. Together with the pid it names one process:
// a pid used again by a later process gives another start time.
std::optional<std::string> startTime(int64_t pid);

// The user that owns the process (the owner of its /proc folder); absent when it is gone.
std::optional<uint32_t> ownerUID(int64_t pid);

// The full path of the process's executable ("(deleted)" taken off); absent when it cannot be
// read (another user's process, or one that just ended).
std::optional<std::string> executablePath(int64_t pid);

// The process's current working directory; absent when it cannot be read.
std::optional<std::string> workingDirectory(int64_t pid);

// The process's arguments (its command line, argv[0] first); absent when they cannot be read
// (another user's process, one that ended, or a zombie's, which are empty).
std::optional<std::vector<std::string>> arguments(int64_t pid);

// The value of the variable `name` in the environment the process started with; absent when it
// is not set or the environment cannot be read (another user's process).
std::optional<std::string> environmentValue(int64_t pid, std::string_view name);

// The paths of the files the process holds open (/proc/PID/fd), in descriptor order; sockets,
// pipes and other descriptors without a path are left out. Empty when they cannot be seen.
std::vector<std::string> openFiles(int64_t pid);

// The process's command name as the kernel keeps it (at most 15 bytes, "bash"); absent when
// the process is gone.
std::optional<std::string> commandName(int64_t pid);

// Whether the process has a controlling terminal. A terminal emulator has none, the shells
// and programs in it have one.
bool hasControllingTerminal(int64_t pid);

// This system's application registry. Linux desktops keep none that a process can ask, so
// every pid answers absent.
std::optional<RegisteredApplication> registeredApplication(int64_t pid);

// The application that `pid` belongs to in `registry`: the nearest regular application among the
// process and up to 11 ancestors; failing that the nearest other application with an identifier
// (a helper); failing that absent. The walk stops at pid 0 or 1.
std::optional<int64_t> owningApplicationPID(int64_t pid, const ApplicationRegistry& registry);
// The same in this system's registry, which knows no application: absent, without walking the
// ancestors (the readers ask it for every live conversation in each pass).
std::optional<int64_t> owningApplicationPID(int64_t pid);

}  // namespace ProcessTree

void PrintTo(const RunningProcess& process, std::ostream* os);

}  // namespace tidemark
