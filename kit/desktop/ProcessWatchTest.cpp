#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/desktop/ProcessWatch.hpp"

namespace tidemark {
namespace {

pid_t sleeper() {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool readable(const ProcessWatch& watch, int milliseconds) {
  pollfd fd{watch.fd(), POLLIN, 0};
  return poll(&fd, 1, milliseconds) == 1;
}

TEST(ProcessWatch, TellsEachEndOnceAndNothingOfAProcessLetGo) {
  ProcessWatch watch;
  ASSERT_GE(watch.fd(), 0) << "this kernel has pidfd_open";
  pid_t first = sleeper(), second = sleeper(), third = sleeper();
  watch.follow({first, second, third, 0});
  EXPECT_FALSE(watch.ended());
  EXPECT_FALSE(readable(watch, 0));

  end(first);
  EXPECT_TRUE(readable(watch, 5000));
  EXPECT_TRUE(watch.ended());
  EXPECT_FALSE(watch.ended());
  EXPECT_FALSE(readable(watch, 0));
  // The next document may still name it: it ended once.
  watch.follow({first, second, third});
  EXPECT_FALSE(watch.ended());

  // Let go, an end says nothing.
  watch.follow({third});
  end(second);
  EXPECT_FALSE(readable(watch, 200));
  EXPECT_FALSE(watch.ended());

  // A process gone before it is followed has ended, once.
  watch.follow({third, second});
  EXPECT_TRUE(watch.ended());
  watch.follow({third, second});
  EXPECT_FALSE(watch.ended());
  end(third);
  EXPECT_TRUE(readable(watch, 5000));
  EXPECT_TRUE(watch.ended());
}

}  // namespace
}  // namespace tidemark
