// Shared helpers of the tests: private temporary folders, small files, child processes that a
// test starts and always reaps, and running the project's commands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tidemark::testing {

// Whether `done` comes true within `limit`, asked every `step`: how a test waits for a real
// process (a compositor, a daemon, a terminal) on a machine whose load it cannot know.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

// A fresh folder under the system's temporary folder, removed with everything in it when the
// value goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, std::string_view text);
std::string readFile(const std::filesystem::path& path);
// `text` as zstd data, as the zstd tool writes it: one frame per piece of `text` split into
// `frames` pieces of about equal length.
std::string zstdCompressed(std::string_view text, int frames = 1);

// A child process started from an argument vector; killed and reaped when the value goes away.
class Child {
 public:
  // Starts `argv` (argv[0] is the program's path) in `workingDirectory` when given.
  explicit Child(const std::vector<std::string>& argv,
                 const std::optional<std::filesystem::path>& workingDirectory = std::nullopt);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child to end and gives its exit status (or 128 + signal).
  int wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Today's folder of Codex's rollouts under "sessions/": the local day, "YYYY/MM/DD".
std::string codexDayFolder();
// One rate-limit report line of a Codex rollout: its 5-hour window at `percent`, two hours
// before its reset.
std::string codexRateLimitReport(int percent);

// A rollout of today (the local day) under Codex's folder `codexFolder` ("sessions/YYYY/MM/DD"),
// begun in `project`: what makes a codex running there a conversation of that folder.
void writeCodexRollout(const std::filesystem::path& codexFolder,
                       const std::filesystem::path& project);

// A copy of the system's `sleep` under `name` inside `folder`, so that the process table shows an
// executable of that name.
std::filesystem::path sleepNamed(const std::filesystem::path& folder, const std::string& name);

// The result of running a command to its end.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `argv` with the environment changed by `env` (an empty value removes a variable), feeding
// nothing on standard input.
RunResult run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {});
// The same, with `whileRunning` called on a thread of its own with the command's pid as soon
// as it runs (to signal it, say); the command is reaped only once `whileRunning` returns.
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::function<void(pid_t)>& whileRunning);
// The same with `input` on standard input.
RunResult runWithInput(const std::vector<std::string>& argv, std::string_view input,
                       const std::map<std::string, std::string>& env = {});

// The path of a program built by this project, from the build folder given by CMake.
std::filesystem::path builtProgram(const std::string& relativePath);
// Bytes this process has read from files so far ("rchar" of /proc/self/io), to show how much
// of a file an operation touched.
std::uint64_t bytesReadByThisProcess();

// Seconds since 1970, whole, an hour from now: an expiry that has not come yet.
long long inAnHour();
// The project's source folder.
std::filesystem::path sourceDir();

// `bytes` in base64url without padding, as JSON Web Tokens carry their parts.
std::string base64url(std::string_view bytes);
// An unsigned-looking JSON Web Token whose claims are the JSON text `claims`.
std::string tokenWithClaims(std::string_view claims);

}  // namespace tidemark::testing
