#include "kit/companion/DaemonLock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace tidemark
