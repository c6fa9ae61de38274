#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/store/AtomicFile.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(AtomicFile, ReplacesTheFileWithItsModeLessTheUmask) {
  TempDir dir;
  mode_t mask = ::umask(022);
  EXPECT_FALSE(AtomicFile::replace(dir / "status.json", "{\"a\":1}"));
  EXPECT_FALSE(AtomicFile::replace(dir / "cache.json", "old", 0600));
  EXPECT_FALSE(AtomicFile::replace(dir / "cache.json", "new", 0600));
  ::umask(mask);
  EXPECT_EQ(testing::readFile(dir / "status.json"), "{\"a\":1}");
  EXPECT_EQ(modeOf(dir / "status.json"), 0644u);
  EXPECT_EQ(testing::readFile(dir / "cache.json"), "new");
  EXPECT_EQ(modeOf(dir / "cache.json"), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  EXPECT_EQ(AtomicFile::replace(dir / "missing/x.json", "x"), std::errc::no_such_file_or_directory);
}

TEST(AtomicFile, SweepsOnlyTheAbandonedTemporariesOfItsOwnFile) {
  TempDir dir;
  writeFile(dir / ".snapshot.json.abandoned", "{");  // a killed writer's
  writeFile(dir / ".status.json.abandoned", "{");    // another document's
  writeFile(dir / ".snapshot.json.live", "{");       // a live writer's: it holds the lock
  int live = ::open((dir / ".snapshot.json.live").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  fs::create_symlink("/dev/zero", dir / ".snapshot.json.link");  // never followed

  EXPECT_FALSE(AtomicFile::replace(dir / "snapshot.json", "{}"));
  EXPECT_FALSE(fs::exists(dir / ".snapshot.json.abandoned"));
  EXPECT_TRUE(fs::exists(dir / ".status.json.abandoned"));
  EXPECT_TRUE(fs::exists(dir / ".snapshot.json.live"));
  EXPECT_TRUE(fs::is_symlink(dir / ".snapshot.json.link"));
  ::close(live);

  AtomicFile::removeAbandonedTemporaries(dir / "snapshot.json");
  EXPECT_FALSE(fs::exists(dir / ".snapshot.json.live"));
  EXPECT_EQ(testing::readFile(dir / "snapshot.json"), "{}");
}

}  // namespace
}  // namespace tidemark
