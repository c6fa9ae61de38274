// The store under faults: a full file system, a read-only one, and writers killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;

Snapshot sampleAt(double seconds) {
  return Snapshot::sample(dateFromSeconds(seconds));
}

size_t temporaries(const fs::path& dir) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != "snapshot.json") ++count;
  return count;
}

// A small tmpfs of its own (root only, as in CI); unmounted when the value goes away.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = geteuid() == 0 && mount("tidemark-test", at_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool remountReadOnly() {
    return mount("tidemark-test", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }
  // Fills what is left of the file system.
  void fill() {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(SnapshotStoreFaults, AFullFileSystemKeepsTheOldDocumentWhole) {
  testing::TempDir tmp;
  SmallFileSystem small(tmp / "fs");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  SnapshotStore store(tmp / "fs");
  ASSERT_FALSE(store.write(sampleAt(1000)));
  small.fill();
  Snapshot bigger = sampleAt(2000);
  bigger.conversations[0].name = std::string(64 * 1024, 'n');
  EXPECT_TRUE(store.write(bigger));
  EXPECT_EQ(store.read(), sampleAt(1000));
  fs::remove(tmp / "fs" / "filler");
  EXPECT_EQ(temporaries(tmp / "fs"), 0u);
}

TEST(SnapshotStoreFaults, AReadOnlyFileSystemKeepsTheOldDocumentWhole) {
  testing::TempDir tmp;
  SmallFileSystem small(tmp / "fs");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  SnapshotStore store(tmp / "fs");
  ASSERT_FALSE(store.write(sampleAt(1000)));
  ASSERT_TRUE(small.remountReadOnly());
  auto error = store.write(sampleAt(2000));
  EXPECT_EQ(error, std::errc::read_only_file_system) << error.message();
  EXPECT_EQ(store.read(), sampleAt(1000));
}

TEST(SnapshotStoreFaults, WritersKilledAtRandomMomentsNeverLeaveAPartialDocument) {
  testing::TempDir tmp;
  SnapshotStore store(tmp.path());
  Snapshot first = sampleAt(1000), second = sampleAt(5000);
  second.conversations[0].name = std::string(200000, 'x');  // a write that takes a while
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause(0, 3000);
  bool everWritten = false;
  for (int round = 0; round < 1000; ++round) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int i = 0;; ++i) (void)store.write(i % 2 ? first : second);
    }
    usleep(static_cast<useconds_t>(pause(random)));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    auto read = store.read();
    if (fs::exists(store.url())) {
      ASSERT_TRUE(read) << "round " << round << ": a partial or empty snapshot.json";
      ASSERT_TRUE(*read == first || *read == second);
      everWritten = true;
    } else {
      ASSERT_FALSE(everWritten) << "the document disappeared";
    }
  }
  ASSERT_FALSE(store.write(first));
  EXPECT_EQ(temporaries(tmp.path()), 0u) << "a later write cleans what killed writers left";
}

// A writer in its own process: waits `pause` milliseconds right after its temporary file gets a
// name, then ends with 0 when the write succeeded.
pid_t writerProcess(const SnapshotStore& store, const Snapshot& snapshot, int pause) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::string setting = "store.temporaryNamed:" + std::to_string(pause);
  setenv("TIDEMARK_PAUSE_AT", setting.c_str(), 1);
  _exit(store.write(snapshot) ? 1 : 0);
}

int exitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SnapshotStoreFaults, TwoWritersAtOnceBothSucceed) {
  // The first writer stops for a second with its temporary named; the second one's sweep of
  // abandoned temporaries runs inside that second and must leave the first's file alone.
  testing::TempDir tmp;
  SnapshotStore store(tmp.path());
  pid_t slow = writerProcess(store, sampleAt(1000), 1000);
  ASSERT_GT(slow, 0);
  usleep(300'000);
  pid_t quick = writerProcess(store, sampleAt(2000), 0);
  ASSERT_GT(quick, 0);
  EXPECT_EQ(exitStatus(quick), 0);
  EXPECT_EQ(exitStatus(slow), 0) << "the slow writer's temporary was swept away";
  EXPECT_EQ(store.read(), sampleAt(1000));
  EXPECT_EQ(temporaries(tmp.path()), 0u);
}

TEST(SnapshotStoreFaults, AHugeSparseDocumentIsUnreadableAndReadOnlyToItsCap) {
  testing::TempDir tmp;
  SnapshotStore store(tmp.path());
  ASSERT_FALSE(store.write(sampleAt(1000)));
  ASSERT_EQ(::truncate(store.url().c_str(), 2LL << 30), 0);  // 2 GiB, nearly all holes
  std::uint64_t before = testing::bytesReadByThisProcess();
  EXPECT_EQ(store.read(), std::nullopt);
  EXPECT_LT(testing::bytesReadByThisProcess() - before, 17u << 20);
}

}  // namespace
}  // namespace tidemark
