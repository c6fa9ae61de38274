#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "kit/store/AppGroup.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

Snapshot sampleAt(double seconds) {
  return Snapshot::sample(dateFromSeconds(seconds));
}

// The names in `dir` other than snapshot.json: what a write may have left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != "snapshot.json") names.push_back(entry.path().filename());
  return names;
}

TEST(SnapshotStore, WritesIntoMissingFoldersAndReadsBack) {
  TempDir tmp;
  SnapshotStore store(tmp / "a" / "b");
  EXPECT_EQ(store.url(), tmp / "a" / "b" / "snapshot.json");
  EXPECT_FALSE(store.read());
  ASSERT_FALSE(store.write(sampleAt(1000.5)));
  EXPECT_EQ(store.read(), sampleAt(1000));
  ASSERT_FALSE(store.write(sampleAt(2000)));
  EXPECT_EQ(store.read(), sampleAt(2000));
  EXPECT_TRUE(leftovers(tmp / "a" / "b").empty());
}

TEST(SnapshotStore, DamagedOrForeignFilesReadAsNothing) {
  TempDir tmp;
  SnapshotStore store(tmp.path());
  for (const char* text : {"", "null", "{", "[]", "\xff\xfe"}) {
    testing::writeFile(store.url(), text);
    EXPECT_FALSE(store.read()) << text;
  }
  fs::remove(store.url());
  fs::create_directory(store.url());
  EXPECT_FALSE(store.read());
  fs::remove(store.url());
  ASSERT_EQ(mkfifo(store.url().c_str(), 0600), 0);
  EXPECT_FALSE(store.read());  // and does not block
}

TEST(SnapshotStore, AFailedEncodingKeepsTheOldDocument) {
  TempDir tmp;
  SnapshotStore store(tmp.path());
  ASSERT_FALSE(store.write(sampleAt(1000)));
  Snapshot bad = sampleAt(2000);
  bad.limits[0].percentUsed = std::nan("");
  EXPECT_TRUE(store.write(bad));
  EXPECT_EQ(store.read(), sampleAt(1000));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(SnapshotStore, AFailedWriteKeepsTheOldDocumentAndLeavesNothing) {
  TempDir tmp;
  SnapshotStore store(tmp.path());
  ASSERT_FALSE(store.write(sampleAt(1000)));
  // A file-size limit of 100 bytes makes the write itself fail, also for root.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(store.write(sampleAt(2000)) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was reported";
  EXPECT_EQ(store.read(), sampleAt(1000));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(SnapshotStore, AFolderThatCannotBeMadeIsReported) {
  TempDir tmp;
  testing::writeFile(tmp / "file", "x");
  EXPECT_TRUE(SnapshotStore(tmp / "file" / "sub").write(sampleAt(0)));
}

TEST(SnapshotStore, AReadOnlyFolderKeepsTheOldDocument) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir tmp;
  SnapshotStore store(tmp.path());
  ASSERT_FALSE(store.write(sampleAt(1000)));
  chmod(tmp.path().c_str(), 0555);
  EXPECT_TRUE(store.write(sampleAt(2000)));
  chmod(tmp.path().c_str(), 0755);
  EXPECT_EQ(store.read(), sampleAt(1000));
}

TEST(SnapshotStore, AbandonedTemporaryFilesAreCleanedByTheNextWrite) {
  TempDir tmp;
  testing::writeFile(tmp / ".snapshot.json.ab12CD", "{\"half");
  ASSERT_FALSE(SnapshotStore(tmp.path()).write(sampleAt(0)));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(SnapshotStore, ReadersSeeNothingOrACompleteDocumentWhileAnotherProcessWrites) {
  TempDir tmp;
  SnapshotStore store(tmp.path());
  Snapshot first = sampleAt(1000), second = sampleAt(5000);
  second.conversations.resize(1);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 400; ++i)
      if (store.write(i % 2 ? first : second)) _exit(1);
    _exit(0);
  }
  int complete = 0, nothing = 0;
  for (int status = 0; waitpid(writer, &status, WNOHANG) == 0;) {
    auto read = store.read();
    if (!read) {
      ++nothing;
      continue;
    }
    ASSERT_TRUE(*read == first || *read == second);
    ++complete;
  }
  EXPECT_GT(complete, 0);
  // Once the first document is in place a reader never sees nothing again.
  EXPECT_TRUE(store.read());
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(AppGroup, ContainerFollowsTheSettings) {
  const char* savedContainer = std::getenv("TIDEMARK_GROUP_CONTAINER");
  const char* savedState = std::getenv("XDG_STATE_HOME");
  std::string keepContainer = savedContainer ? savedContainer : "";
  std::string keepState = savedState ? savedState : "";

  setenv("TIDEMARK_GROUP_CONTAINER", "/srv/group", 1);
  EXPECT_EQ(AppGroup::container(), fs::path("/srv/group"));
  EXPECT_EQ(SnapshotStore::shared()->url(), fs::path("/srv/group/snapshot.json"));
  unsetenv("TIDEMARK_GROUP_CONTAINER");
  setenv("XDG_STATE_HOME", "/home/u/state", 1);
  EXPECT_EQ(AppGroup::container(), fs::path("/home/u/state/tidemark"));
  setenv("XDG_STATE_HOME", "relative", 1);
  EXPECT_TRUE(AppGroup::container()->string().ends_with(".local/state/tidemark"));

  if (savedContainer) setenv("TIDEMARK_GROUP_CONTAINER", keepContainer.c_str(), 1);
  if (savedState)
    setenv("XDG_STATE_HOME", keepState.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tidemark
