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

Snapshot sampleAt(double seconds) { return Snapshot::sample(dateFromSeconds(seconds)); }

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

}  // namespace
}  // namespace tidemark
