#include "kit/desktop/ProcessWatch.hpp"

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tidemark {

namespace {

int pidfdOpen(int64_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

}  // namespace

ProcessWatch::ProcessWatch() {
  // Only a kernel that can follow this very process follows the others.
  int self = pidfdOpen(getpid());
  if (self < 0) return;
  close(self);
  fd_ = epoll_create1(EPOLL_CLOEXEC);
}

ProcessWatch::~ProcessWatch() {
  for (const auto& [pid, fd] : followed_) close(fd);
  if (fd_ >= 0) close(fd_);
}

void ProcessWatch::letGo(int64_t pid) {
  auto it = followed_.find(pid);
  if (it == followed_.end()) return;
  close(it->second);  // which takes it out of the epoll set too
  followed_.erase(it);
}

void ProcessWatch::follow(const std::set<int64_t>& pids) {
  if (fd_ < 0) return;
  std::erase_if(followed_, [&](const auto& entry) {
    if (pids.contains(entry.first)) return false;
    close(entry.second);
    return true;
  });
  std::erase_if(gone_, [&](int64_t pid) { return !pids.contains(pid); });
  for (int64_t pid : pids) {
    if (pid <= 0 || followed_.contains(pid) || gone_.contains(pid)) continue;
    int fd = pidfdOpen(pid);
    if (fd < 0) {
      if (errno == ESRCH) {
        gone_.insert(pid);
        endedUntold_ = true;
      }
      continue;
    }
    epoll_event event{.events = EPOLLIN, .data = {.u64 = static_cast<uint64_t>(pid)}};
    if (epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(fd);
      continue;
    }
    followed_[pid] = fd;
  }
}

bool ProcessWatch::ended() {
  bool ended = std::exchange(endedUntold_, false);
  if (fd_ < 0) return ended;
  epoll_event events[16];
  for (int n; (n = epoll_wait(fd_, events, 16, 0)) > 0;) {
    for (int i = 0; i < n; ++i) {
      auto pid = static_cast<int64_t>(events[i].data.u64);
      letGo(pid);
      gone_.insert(pid);
    }
    ended = true;
  }
  return ended;
}

}  // namespace tidemark
