#include <gtest/gtest.h>

#include "kit/readers/ReadSource.hpp"

namespace tidemark {
namespace {

using Reach = ReadSource::Reach;

TEST(ReadSource, HoldsWhatLiesWithinItsReach) {
  struct Case {
    Reach reach;
    const char* file;
    bool held;
  };
  const Case cases[] = {
      {Reach::file, "/h/.claude.json", true},
      {Reach::file, "/h/.claude.json.tmp", false},
      {Reach::entries, "/h/.claude.json/x", true},
      {Reach::entries, "/h/.claude.json/a/x", false},
      {Reach::subfolders, "/h/.claude.json/a/x", true},
      {Reach::subfolders, "/h/.claude.json/a/b/x", false},
      {Reach::entries, "/h/.claude.json", false},  // the folder itself is no entry of it
      {Reach::entries, "/h/.claude.json/a/../x", true},
      {Reach::entries, "/h/other/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ((ReadSource{"/h/.claude.json", c.reach}.holds(c.file)), c.held)
        << c.file << " in reach " << static_cast<int>(c.reach);
}

}  // namespace
}  // namespace tidemark
