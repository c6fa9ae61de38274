#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "kit/support/HomeDirectory.hpp"
#include "tests/support/ScopedVariable.hpp"

namespace tidemark {
namespace {

using testing::ScopedVariable;

TEST(HomeDirectory, HomeIsTheVariableAndTheUserDatabaseOnlyWithoutIt) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string database = user->pw_dir;
  {
    ScopedVariable home("HOME", "/some/where");
    EXPECT_EQ(HomeDirectory::path(), "/some/where");
    EXPECT_EQ(HomeDirectory::url(), std::filesystem::path("/some/where"));
  }
  {
    ScopedVariable home("HOME", "");
    EXPECT_EQ(HomeDirectory::path(), database);
  }
  {
    ScopedVariable home("HOME", nullptr);
    EXPECT_EQ(HomeDirectory::path(), database);
  }
}

}  // namespace
}  // namespace tidemark
