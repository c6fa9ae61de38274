#include "apps/tidemark/UserService.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "kit/support/HomeDirectory.hpp"

extern char** environ;

namespace tidemark::cli::UserService {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view unitTemplate =
#include "UserUnitText.inc"
    ;
constexpr std::string_view installedProgram = "/usr/bin/tidemark";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

fs::path unitPath() {
  return HomeDirectory::configHome() / "systemd" / "user" / unitName;
}

std::string unitText(const fs::path& program) {
  std::string text(unitTemplate);
  auto at = text.find(std::string("ExecStart=") + std::string(installedProgram));
  if (at != std::string::npos)
    text.replace(at + 10, installedProgram.size(), program.string());
  return text;
}

fs::path thisProgram() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "tidemark";
  // The front: beside this program in the build tree, in bin when this is libexec/tidemark.
  for (const fs::path& front : {self.parent_path() / "tidemark",
                                (self.parent_path() / "../../bin/tidemark").lexically_normal()})
    if (fs::exists(front, error)) return front;
  return self;
}

Outcome systemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"systemctl", "--user"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (outcome.output.size() < 65536) outcome.output.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  if (spawned != 0) return outcome;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.output = trimmed(outcome.output);
  return outcome;
}

bool managerRuns() {
  // "running" or "degraded" both mean a manager answers; anything else (no bus, no systemd
  // in a container) does not.
  auto outcome = systemctl({"is-system-running"});
  return outcome.output == "running" || outcome.output == "degraded" ||
         outcome.output == "starting";
}

}  // namespace tidemark::cli::UserService
