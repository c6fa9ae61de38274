#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/companion/DaemonLock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

TEST(DaemonLock, OneHolderPerFolderNamedByItsPid) {
  testing::TempDir dir;
  const auto folder = dir / "state";
  EXPECT_EQ(DaemonLock::running(folder), std::nullopt);
  {
    auto held = DaemonLock::acquire(folder);
    ASSERT_TRUE(held);
    EXPECT_EQ(DaemonLock::running(folder), getpid());
    EXPECT_EQ(testing::readFile(folder / "daemon.lock"), std::to_string(getpid()) + "\n");
    auto second = DaemonLock::acquire(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().holder, getpid());
    EXPECT_FALSE(second.error().error);
    // Another folder has its own daemon.
    EXPECT_TRUE(DaemonLock::acquire(dir / "other"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "daemon.lock"));
  EXPECT_EQ(DaemonLock::running(folder), std::nullopt);
}

TEST(DaemonLock, AFileLeftByAKilledDaemonIsTakenOver) {
  testing::TempDir dir;
  // The lock file of a daemon that was killed: a pid, but nobody holds the lock.
  testing::writeFile(dir / "daemon.lock", "999999\n");
  EXPECT_EQ(DaemonLock::running(dir.path()), std::nullopt);
  auto held = DaemonLock::acquire(dir.path());
  ASSERT_TRUE(held);
  EXPECT_EQ(DaemonLock::running(dir.path()), getpid());
}

// What may be signalled: the holder of a lock file of this user's that runs the daemon's
// program. A lock file another user made (in a folder others can write) names nobody.
TEST(DaemonLock, OnlyThisUsersLockAndTheDaemonsProgramNameTheDaemon) {
  testing::TempDir dir;
  auto held = DaemonLock::acquire(dir.path());
  ASSERT_TRUE(held);
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(DaemonLock::runningDaemon(dir.path(), self), getpid());
  EXPECT_EQ(DaemonLock::runningDaemon(dir.path(), "/bin/sleep"), std::nullopt);
  EXPECT_EQ(DaemonLock::runningDaemon(dir.path(), dir / "missing"), std::nullopt);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "daemon.lock").c_str(), 65534, 65534), 0);
    EXPECT_EQ(DaemonLock::running(dir.path()), std::nullopt);
    EXPECT_EQ(DaemonLock::runningDaemon(dir.path(), self), std::nullopt);
  }
}

// A lock file that is a link or no regular file is neither written nor read.
TEST(DaemonLock, ALinkOrAFifoInPlaceOfTheLockIsRefused) {
  testing::TempDir dir;
  testing::writeFile(dir / "victim", "precious\n");
  std::filesystem::create_directories(dir / "linked");
  std::filesystem::create_symlink(dir / "victim", dir / "linked/daemon.lock");
  std::filesystem::create_directories(dir / "fifo");
  ASSERT_EQ(mkfifo((dir / "fifo/daemon.lock").c_str(), 0600), 0);
  for (const char* folder : {"linked", "fifo"}) {
    auto refused = DaemonLock::acquire(dir / folder);
    ASSERT_FALSE(refused) << folder;
    EXPECT_TRUE(refused.error().error) << folder;
    EXPECT_EQ(DaemonLock::running(dir / folder), std::nullopt) << folder;
  }
  EXPECT_EQ(testing::readFile(dir / "victim"), "precious\n");
}

}  // namespace
}  // namespace tidemark
