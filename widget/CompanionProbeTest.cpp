#include "widget/CompanionProbe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/TestSupport.hpp"

namespace tidemark::widget {
namespace {

TEST(CompanionProbe, APidOnlyWhileTheLockIsHeld) {
  testing::TempDir dir;
  EXPECT_FALSE(CompanionProbe::running(dir.path()));  // no file
  testing::writeFile(dir / "daemon.lock", "4242\n");
  EXPECT_FALSE(CompanionProbe::running(dir.path()));  // a daemon that ended left its file
  // Another open file description holds the lock, as the daemon's process does.
  const int held = open((dir / "daemon.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(CompanionProbe::running(dir.path()), 4242);
  testing::writeFile(dir / "daemon.lock", "none");
  EXPECT_FALSE(CompanionProbe::running(dir.path()));
  close(held);
}

}  // namespace
}  // namespace tidemark::widget
