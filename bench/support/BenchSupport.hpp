// What the benchmarks share: a heavy home in a private temporary folder, live processes the
// benchmark starts and reaps, and the bytes this process has read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::bench {

// In a forked child: becomes `argv` (its program a full path) with only `env`; exits 127 when
// that cannot be.
[[noreturn]] void execWithOnly(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// A fresh private folder in memory (/dev/shm, a tmpfs as $XDG_RUNTIME_DIR is on a desktop),
// removed with everything in it at the end.
class MemoryFolder {
 public:
  MemoryFolder();
  ~MemoryFolder();
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path`, creating missing folders.
void writeFile(const std::filesystem::path& path, std::string_view text);

// Writes `body` repeated until the file holds at least `bytes` bytes, then `ending`.
void writeRepeated(const std::filesystem::path& path, std::string_view body, std::uint64_t bytes,
                   std::string_view ending);

// Copies of the system's `sleep` under `name`, running until the value goes away; then they
// are killed and reaped.
class Sleepers {
 public:
  Sleepers(const std::filesystem::path& folder, const std::string& name, int count);
  ~Sleepers();
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;
  const std::vector<pid_t>& pids() const { return pids_; }

 private:
  std::vector<pid_t> pids_;
};

// Bytes this process has read from files so far ("rchar" of /proc/self/io).
std::uint64_t bytesRead();

// Starts the process's peak resident memory afresh at its present size (/proc/self/clear_refs).
void resetPeakMemory();
// The process's peak resident memory since the last reset, in bytes ("VmHWM").
std::uint64_t peakMemory();

// Runs `argv` (argv[0] a path) with its output on the null device and waits for it; false
// when it cannot be started or does not exit with 0.
bool runQuietly(const std::vector<std::string>& argv);

}  // namespace tidemark::bench
