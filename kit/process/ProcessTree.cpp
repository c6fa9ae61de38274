#include "kit/process/ProcessTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <ostream>

#include "kit/support/Descriptor.hpp"
#include "kit/support/Text.hpp"

namespace tidemark {

namespace {

constexpr int walkLimit = 12;

bool fitsPid(int64_t pid) {
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}

std::string procPath(int64_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The target of a /proc symbolic link; absent when it cannot be read.
std::optional<std::string> linkTarget(const std::string& link) {
  char buffer[4096];
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length < 1 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

// Invalid UTF-8 sequences become U+FFFD, as a path is shown and compared as text. Valid text
// (nearly always) is passed on as it is: every process is looked at in each pass.
std::string repairedUtf8(std::string bytes) {
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return bytes;
  return Text::repairedUTF8(bytes);
}

// The text of /proc/PID/stat split where the command ends: "PID (COMMAND" and the fields after
// the last ")". The command may hold blanks and parentheses, so only the last ")" ends it.
struct StatText {
  std::string command;
  std::string fields;
};

std::optional<StatText> statText(int64_t pid) {
  if (!fitsPid(pid)) return std::nullopt;
  // Read with plain calls: parents are looked up for every live conversation in each pass.
  Descriptor file(::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) return std::nullopt;
  std::string stat;
  char buffer[1024];
  for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    stat.append(buffer, static_cast<size_t>(n));
  }
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  return StatText{stat.substr(open + 1, close - open - 1), stat.substr(close + 1)};
}

// The whole of a small /proc file (at most 1 MiB); absent when it cannot be read.
std::optional<std::string> procFile(int64_t pid, const char* entry) {
  if (!fitsPid(pid)) return std::nullopt;
  Descriptor file(::open(procPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < 1048576) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The texts of a list of NUL-ended strings (/proc/PID/cmdline, /proc/PID/environ).
std::vector<std::string> nulSeparated(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    size_t end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// Field `n` of a /proc/PID/stat after the command, the fields split at blanks and counted from
// the state (0), the file's third field. Parsed in place: parents are looked up for every live
// conversation in each pass.
std::optional<std::string_view> field(std::string_view fields, int n) {
  for (int i = 0;; ++i) {
    size_t start = fields.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    fields.remove_prefix(start);
    size_t end = std::min(fields.find_first_of(" \n"), fields.size());
    if (i == n) return fields.substr(0, end);
    fields.remove_prefix(end);
  }
}

std::optional<int64_t> integerField(std::string_view fields, int n) {
  std::optional<std::string_view> text = field(fields, n);
  int64_t value = 0;
  if (!text) return std::nullopt;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Fields after the command, counted from the state.
constexpr int parentField = 1;
constexpr int terminalField = 4;
constexpr int startTimeField = 19;

}  // namespace

namespace ProcessTree {

std::vector<int64_t> pids() {
  std::vector<int64_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = ::readdir(proc)) {
    std::string_view name = entry->d_name;
    int64_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool isProcess(int64_t pid) {
  std::optional<std::string> status = procFile(pid, "status");
  if (!status) return false;
  size_t line = status->find("\nTgid:");
  if (line == std::string::npos) return false;
  std::string_view tgid = std::string_view(*status).substr(line + 6);
  tgid.remove_prefix(std::min(tgid.size(), tgid.find_first_not_of(" \t")));
  int64_t group = 0;
  auto [end, error] = std::from_chars(tgid.data(), tgid.data() + tgid.size(), group);
  return error == std::errc() && group == pid;
}

std::optional<int64_t> newestPID() {
  // "0.15 2.58 5.13 29/402 28756": the load averages, the threads running and all, the pid.
  Descriptor file(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
  if (!file.ok()) return std::nullopt;
  char buffer[128];
  ssize_t n;
  do n = ::read(file.get(), buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<size_t>(n));
  constexpr std::string_view digits = "0123456789";
  size_t last = text.find_last_of(digits);
  if (last == std::string_view::npos) return std::nullopt;
  size_t first = text.find_last_not_of(digits, last) + 1;  // 0 past npos
  int64_t pid = 0;
  if (std::from_chars(text.data() + first, text.data() + last + 1, pid).ec != std::errc())
    return std::nullopt;
  return pid;
}

bool isRunning(int64_t pid) {
  if (!fitsPid(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<RunningProcess> processesWhosePathContains(std::string_view text) {
  return processesWhosePathContainsAny({text});
}

std::vector<RunningProcess> processesWhosePathContainsAny(
    const std::vector<std::string_view>& texts) {
  std::vector<RunningProcess> found;
  for (int64_t pid : pids()) {
    std::optional<std::string> path = executablePath(pid);
    if (!path || std::none_of(texts.begin(), texts.end(), [&](std::string_view text) {
          return path->find(text) != std::string::npos;
        }))
      continue;
    std::optional<std::string> cwd = workingDirectory(pid);
    if (!cwd) continue;
    found.push_back({pid, std::move(*path), std::move(*cwd)});
  }
  return found;
}

std::optional<int64_t> parentPID(int64_t pid) {
  std::optional<StatText> stat = statText(pid);
  if (!stat) return std::nullopt;
  return integerField(stat->fields, parentField);
}

std::optional<std::string> startTime(int64_t pid) {
  std::optional<StatText> stat = statText(pid);
  if (!stat) return std::nullopt;
  std::optional<std::string_view> start = field(stat->fields, startTimeField);
  if (!start) return std::nullopt;
  return std::string(*start);
}

std::vector<int64_t> lineage(int64_t pid) {
  constexpr size_t longest = 64;
  std::vector<int64_t> chain;
  if (!isRunning(pid)) return chain;
  for (std::optional<int64_t> current = pid; current && *current > 1 && chain.size() < longest;
       current = parentPID(*current))
    chain.push_back(*current);
  return chain;
}

std::optional<uint32_t> ownerUID(int64_t pid) {
  if (!fitsPid(pid)) return std::nullopt;
  struct stat status;
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0) return std::nullopt;
  return status.st_uid;
}

std::optional<std::string> executablePath(int64_t pid) {
  if (!fitsPid(pid)) return std::nullopt;
  std::optional<std::string> exe = linkTarget(procPath(pid, "exe"));
  if (!exe) return std::nullopt;
  // The kernel marks an executable replaced or removed since it started.
  constexpr std::string_view deleted = " (deleted)";
  if (exe->ends_with(deleted)) exe->resize(exe->size() - deleted.size());
  return repairedUtf8(*exe);
}

std::optional<std::string> workingDirectory(int64_t pid) {
  if (!fitsPid(pid)) return std::nullopt;
  return linkTarget(procPath(pid, "cwd"));
}

std::optional<std::vector<std::string>> arguments(int64_t pid) {
  std::optional<std::string> text = procFile(pid, "cmdline");
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> words = nulSeparated(*text);
  for (std::string& word : words) word = repairedUtf8(std::move(word));
  return words;
}

std::optional<std::string> environmentValue(int64_t pid, std::string_view name) {
  std::optional<std::string> text = procFile(pid, "environ");
  if (!text) return std::nullopt;
  for (const std::string& entry : nulSeparated(*text))
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return repairedUtf8(entry.substr(name.size() + 1));
  return std::nullopt;
}

std::vector<std::string> openFiles(int64_t pid) {
  std::vector<std::string> files;
  if (!fitsPid(pid)) return files;
  std::string folder = procPath(pid, "fd");
  DIR* fds = ::opendir(folder.c_str());
  if (!fds) return files;
  std::vector<int> numbers;
  while (dirent* entry = ::readdir(fds)) {
    int number = 0;
    std::string_view name(entry->d_name);
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc() && end == name.data() + name.size()) numbers.push_back(number);
  }
  ::closedir(fds);
  std::sort(numbers.begin(), numbers.end());
  for (int number : numbers)
    if (auto target = linkTarget(folder + "/" + std::to_string(number));
        target && target->starts_with('/'))
      files.push_back(repairedUtf8(std::move(*target)));
  return files;
}

std::optional<std::string> commandName(int64_t pid) {
  std::optional<StatText> stat = statText(pid);
  if (!stat) return std::nullopt;
  return repairedUtf8(stat->command);
}

bool hasControllingTerminal(int64_t pid) {
  std::optional<StatText> stat = statText(pid);
  if (!stat) return false;
  // STATE PPID PGRP SESSION TTY_NR: a terminal number of 0 is none.
  std::optional<int64_t> terminal = integerField(stat->fields, terminalField);
  return terminal && *terminal != 0;
}

std::optional<RegisteredApplication> registeredApplication(int64_t) {
  return std::nullopt;
}

std::optional<int64_t> owningApplicationPID(int64_t pid, const ApplicationRegistry& registry) {
  std::optional<int64_t> fallback;
  int64_t current = pid;
  for (int examined = 1;; ++examined) {
    if (std::optional<RegisteredApplication> app = registry(current)) {
      if (app->isRegular) return current;
      if (app->identifier && !fallback) fallback = current;
    }
    std::optional<int64_t> parent = parentPID(current);
    if (!parent || *parent == 0 || *parent == 1 || examined == walkLimit) return fallback;
    current = *parent;
  }
}

std::optional<int64_t> owningApplicationPID(int64_t) {
  // registeredApplication answers absent for every pid: no walk can find an application.
  return std::nullopt;
}

}  // namespace ProcessTree

void PrintTo(const RunningProcess& process, std::ostream* os) {
  *os << "RunningProcess{pid " << process.pid << ", path \"" << process.path << "\", cwd \""
      << process.cwd << "\"}";
}

}  // namespace tidemark
