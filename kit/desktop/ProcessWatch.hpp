// The ends of processes, for the daemon: it follows the agent processes its document shows, so
// that one that ends is noticed at once rather than at the next timed pass. Each followed
// process is a pidfd in one epoll set, whose descriptor is readable while an end is not taken.
// Where the kernel has no pidfd_open (before Linux 5.3) nothing is followed and `fd` is -1.
//
// Threading: one caller at a time. The descriptor can be polled for reading.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace tidemark {

class ProcessWatch {
 public:
  ProcessWatch();
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Follows exactly `pids` from now on (0 and below are no process). One that is already gone
  // counts as ended, once: a document that still names it does not end it again.
  void follow(const std::set<int64_t>& pids);
  // Whether a followed process ended since the last call; those that did are let go.
  bool ended();
  // Readable while an end is not taken; -1 when no process can be followed here.
  int fd() const { return fd_; }

 private:
  void letGo(int64_t pid);

  int fd_ = -1;
  std::map<int64_t, int> followed_;  // pid → its pidfd
  std::set<int64_t> gone_;           // ended and told, while the document still names them
  bool endedUntold_ = false;         // found gone by `follow`
};

}  // namespace tidemark
