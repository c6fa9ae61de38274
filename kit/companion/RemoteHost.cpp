#include "kit/companion/RemoteHost.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "kit/companion/RemoteStream.hpp"

extern char** environ;

namespace tidemark {

namespace {

constexpr size_t longestErrors = 4096;  // what is kept of ssh's standard error

bool says(std::string_view text, std::string_view words) {
  return text.find(words) != std::string_view::npos;
}

// The status of `pid` once it ends, waiting up to 2 seconds (its output has ended, so it is
// ending), then killing it.
int reap(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return 128 + SIGKILL;
}

}  // namespace

RemoteHost::RemoteHost(std::string name) : name_(std::move(name)) {}

RemoteHost::~RemoteHost() {
  end(std::nullopt);
}

namespace {

// ssh, BatchMode and the user's words: how every command to a host starts. BatchMode goes before
// the user's words, so that none of them turns it off (ssh takes the first value of an option):
// nothing may ever wait for a password or a passphrase. So do `first` options.
std::vector<std::string> sshWords(const RemoteHost::Link& link,
                                  std::initializer_list<std::string> first = {}) {
  std::vector<std::string> argv{link.ssh.empty() ? std::string("ssh") : link.ssh.front()};
  argv.insert(argv.end(), {"-o", "BatchMode=yes"});
  argv.insert(argv.end(), first);
  if (link.ssh.size() > 1) argv.insert(argv.end(), link.ssh.begin() + 1, link.ssh.end());
  return argv;
}

std::string controlPath(const RemoteHost::Link& link) {
  return "ControlPath=" + (link.controlFolder / "ssh-%C").string();
}

}  // namespace

std::vector<std::string> RemoteHost::command(const Link& link, const std::string& host) {
  std::vector<std::string> argv = sshWords(link);
  argv.insert(argv.end(),
              {"-T", "-o", "ServerAliveInterval=30", "-o", "ServerAliveCountMax=3", "-o",
               "ConnectTimeout=20", "-o", "ControlMaster=auto", "-o", controlPath(link), "-o",
               "ControlPersist=no", host, "tidemark", "read", "--json", "--follow"});
  if (link.identities) argv.push_back("--identities");
  return argv;
}

std::vector<std::string> RemoteHost::commandThere(const Link& link, const std::string& host,
                                                  const std::vector<std::string>& words) {
  // Never a master itself: one would stay until every session it carries has ended.
  std::vector<std::string> argv = sshWords(link, {"-o", "ControlMaster=no"});
  argv.insert(argv.end(), {"-T", "-o", "ConnectTimeout=10"});
  if (!link.controlFolder.empty()) argv.insert(argv.end(), {"-o", controlPath(link)});
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellQuoted(word);
  argv.insert(argv.end(), {host, line});
  return argv;
}

std::string RemoteHost::shellQuoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string RemoteHost::problemOf(int status, std::string_view errors) {
  if (status == 127 || says(errors, "command not found") || says(errors, "tidemark: not found"))
    return "tidemark not installed there";
  // An older tidemark refuses the words it does not know as bad usage (ssh's own usage errors,
  // from words of the ssh= setting, end with 255).
  if (status == 2 || (status != 255 && says(errors, "unknown option")))
    return "older tidemark there";
  if (says(errors, "Permission denied") &&
      (says(errors, "password") || says(errors, "keyboard-interactive")))
    return "asked for a password";
  if (says(errors, "Permission denied")) return "refused the key";
  if (says(errors, "Host key verification failed") ||
      says(errors, "HOST IDENTIFICATION HAS CHANGED"))
    return "host key not trusted";
  if (status == 255 || status >= 128) return "unreachable";
  return "tidemark failed there (exit " + std::to_string(status) + ")";
}

void RemoteHost::connectIfDue(const Link& link, Clock::time_point now) {
  if (pid_ > 0 || now < nextConnect_) return;
  int out[2], err[2];
  answeredThisTime_ = false;
  if (pipe2(out, O_CLOEXEC) != 0) return failed("cannot start ssh (no pipe)");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return failed("cannot start ssh (no pipe)");
  }
  // Only the daemon's ends wait for nothing: ssh writes as a program always does.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  auto argv = command(link, name_);
  std::vector<char*> words;
  for (auto& word : argv) words.push_back(word.data());
  words.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, err[1], STDERR_FILENO);
  // Its own session: no terminal to ask anything on. The daemon's blocked signals are not its.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, words[0], &files, &attributes, words.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    failed("cannot start " + argv.front());
    return;
  }
  pid_ = pid;
  out_ = out[0];
  err_ = err[0];
  buffer_.clear();
  errors_.clear();
  lastLine_ = now;
}

std::vector<int> RemoteHost::fds() const {
  std::vector<int> out;
  for (int fd : {out_, err_})
    if (fd >= 0) out.push_back(fd);
  return out;
}

// Appends what `fd` has now to `into`, up to `limit` bytes kept; false at its end (then closed).
bool RemoteHost::readFrom(int& fd, std::string& into, size_t limit) {
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      // Beyond the limit it is drained and dropped, so that it never wakes the loop again.
      into.append(chunk, std::min(static_cast<size_t>(n), limit - std::min(limit, into.size())));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    close(fd);
    fd = -1;
    return false;
  }
}

bool RemoteHost::takeInput(Clock::time_point now, Date date) {
  fresh_ = false;
  if (pid_ <= 0) return false;
  if (err_ >= 0) readFrom(err_, errors_, longestErrors);
  if (out_ >= 0) {
    char chunk[65536];
    for (;;) {
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        close(out_);
        out_ = -1;
        break;
      }
      std::string_view piece(chunk, static_cast<size_t>(n));
      while (!piece.empty() && pid_ > 0) {
        size_t feed = piece.find('\n');
        size_t take = feed == std::string_view::npos ? piece.size() : feed;
        if (buffer_.size() + take > RemoteStream::longestLine) {
          end("sent a line too long");
          return fresh_;
        }
        buffer_.append(piece.substr(0, take));
        if (feed == std::string_view::npos) break;
        std::string line = std::move(buffer_);
        buffer_.clear();
        piece.remove_prefix(feed + 1);
        lastLine_ = now;
        takeLine(line, date);
      }
      if (pid_ <= 0) return fresh_;
    }
  }
  if (out_ < 0) {
    // Its output has ended, so ssh ends; what it said on its way out tells why.
    int status = reap(pid_);
    pid_ = -1;
    if (err_ >= 0) readFrom(err_, errors_, longestErrors);
    stop();
    failed(problemOf(status, errors_));
  }
  return fresh_;
}

void RemoteHost::takeLine(std::string_view line, Date date) {
  auto received = RemoteStream::decode(line);
  if (std::holds_alternative<RemoteStream::Unreadable>(received)) {
    end("sent something that is not a reading");
    return;
  }
  answeredAt_ = date;
  problem_.reset();
  answeredThisTime_ = true;
  if (auto* snapshot = std::get_if<Snapshot>(&received)) {
    reading_ = std::move(*snapshot);
    fresh_ = true;
  }
}

bool RemoteHost::endIfSilent(Clock::time_point now) {
  if (pid_ <= 0 || now - lastLine_ < silentLimit) return false;
  end("unreachable");
  return true;
}

void RemoteHost::disconnect() {
  end(std::nullopt);
  nextConnect_ = {};
  wait_ = std::chrono::seconds(0);
}

RemoteHost::Clock::time_point RemoteHost::nextEvent() const {
  return pid_ > 0 ? lastLine_ + silentLimit : nextConnect_;
}

HostState RemoteHost::state() const {
  HostState state{.answeredAt = answeredAt_, .problem = problem_};
  if (!state.problem && !answeredAt_) state.problem = "unknown";
  return state;
}

void RemoteHost::end(std::optional<std::string> problem) {
  bool wasRunning = pid_ > 0;
  stop();
  if (wasRunning && problem) failed(std::move(*problem));
}

void RemoteHost::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  for (int* fd : {&out_, &err_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  buffer_.clear();
}

// A connection that gave a reading starts the waits over; one that gave none doubles the wait.
void RemoteHost::failed(std::string problem) {
  problem_ = std::move(problem);
  wait_ = answeredThisTime_ ? std::chrono::seconds(firstWait)
                            : std::clamp(wait_ * 2, std::chrono::seconds(firstWait),
                                         std::chrono::seconds(longestWait));
  nextConnect_ = Clock::now() + wait_;
}

}  // namespace tidemark
