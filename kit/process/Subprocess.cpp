#include "kit/process/Subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tidemark::Subprocess {

namespace {

constexpr size_t longestOutput = 16 << 20;

// A posix_spawn file-actions object destroyed when it goes away.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// What the program writes until it closes its output; absent when `deadline` comes first or
// the output grows past its limit.
std::optional<std::string> readUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > longestOutput) return std::nullopt;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return bytes;
    }
  }
}

}  // namespace

std::optional<std::string> output(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeLimit) {
  auto deadline = std::chrono::steady_clock::now() + timeLimit;
  if (argv.empty()) return std::nullopt;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &files.actions, nullptr, args.data(), environ);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return std::nullopt;
  }
  std::optional<std::string> bytes = readUntil(pipeEnds[0], deadline);
  close(pipeEnds[0]);
  // A program that has not finished by now is ended. The pid is still ours: it is reaped below.
  if (!bytes) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!bytes || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return bytes;
}

bool succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds timeLimit) {
  return output(argv, timeLimit).has_value();
}

}  // namespace tidemark::Subprocess
