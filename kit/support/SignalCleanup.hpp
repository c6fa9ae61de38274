// Files that must not outlive the process (a copy that holds a session token): while a value
// holds them, a SIGTERM, SIGINT or SIGHUP first removes them, then ends the process by that
// signal as if nothing had caught it (so its exit status is the signal's). Paths are removed in
// order: files unlinked, folders (once empty) removed.
//
// The handlers are installed on first use, and only for a signal nobody else handles (its
// disposition still the default): a program with handlers of its own ends by returning, and
// the owners' destructors remove the files. SIGKILL cannot be caught: what it leaves behind is
// for the next run to sweep.
//
// Arm the removal before the files exist: a signal may come in any thread at any moment, and
// removing what does not exist yet is harmless.
//
// Threading: any thread; the handler reads only slots that are fully armed.
#pragma once

#include <filesystem>
#include <vector>

namespace tidemark {

class SignalCleanup {
 public:
  // At most this many values are armed at once; a further one is not armed (its files are
  // then left to the next run's sweep when a signal comes).
  static constexpr int capacity = 16;

  // Arms the removal of `paths` (each shorter than PATH_MAX).
  explicit SignalCleanup(const std::vector<std::filesystem::path>& paths);
  // Disarms; it removes nothing itself.
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  bool armed() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace tidemark
