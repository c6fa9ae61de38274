#include "tests/desktop/PrivateBus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tidemark::testing {

PrivateBus::PrivateBus() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  fcntl(fds[1], F_SETFD, 0);  // the daemon inherits the writing end
  daemon_ = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                               "--print-address=" + std::to_string(fds[1])});
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
}

}  // namespace tidemark::testing
