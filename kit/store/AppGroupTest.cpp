#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/store/AppGroup.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat seen {};
  return ::stat(path.c_str(), &seen) == 0 ? seen.st_mode & 07777 : 0;
}

// A state folder others can write is no place for documents, locks and pids: ours is made
// private, another user's (or a link to one) is refused with its owner's name.
TEST(AppGroup, AStateFolderIsThisUsersAloneOrRefused) {
  testing::TempDir dir;
  EXPECT_EQ(AppGroup::checked(dir / "missing"), dir / "missing");

  fs::create_directories(dir / "shared");
  ASSERT_EQ(chmod((dir / "shared").c_str(), 0777), 0);
  EXPECT_EQ(AppGroup::checked(dir / "shared"), dir / "shared");
  EXPECT_EQ(modeOf(dir / "shared"), 0700u);
  fs::create_directories(dir / "readable");
  ASSERT_EQ(chmod((dir / "readable").c_str(), 0755), 0);
  EXPECT_EQ(AppGroup::checked(dir / "readable"), dir / "readable");
  EXPECT_EQ(modeOf(dir / "readable"), 0755u);  // others may read, not write: left as it is
  // A link to a folder of ours is followed, as a dotfiles set-up has it.
  fs::create_directory_symlink(dir / "readable", dir / "linked");
  EXPECT_EQ(AppGroup::checked(dir / "linked"), dir / "linked");

  testing::writeFile(dir / "file", "");
  EXPECT_EQ(AppGroup::checked(dir / "file"), std::unexpected("not a folder"));

  if (geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  fs::create_directories(dir / "theirs");
  ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir / "theirs").c_str(), 0777), 0);
  fs::create_directory_symlink(dir / "theirs", dir / "to-theirs");
  for (const char* name : {"theirs", "to-theirs"}) {
    auto refused = AppGroup::checked(dir / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "owned by user nobody (uid 65534)") << name;
  }
  EXPECT_EQ(modeOf(dir / "theirs"), 0777u);
}

}  // namespace
}  // namespace tidemark
