#include "kit/support/Text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace tidemark;
using ::testing::ElementsAre;

namespace {

TEST(Text, NonEmptyParts) {
  EXPECT_THAT(Text::nonEmptyParts("a||b|", '|'), ElementsAre("a", "b"));
  EXPECT_THAT(Text::nonEmptyParts("|", '|'), ElementsAre());
  EXPECT_THAT(Text::nonEmptyParts("", '|'), ElementsAre());
  EXPECT_THAT(Text::nonEmptyParts("abc", '|'), ElementsAre("abc"));
}

TEST(Text, LastPathComponent) {
  std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/me/dev/driftnote", "driftnote"}, {"/home/me/dev/driftnote/", "driftnote"},
      {"driftnote", "driftnote"}, {"/", "/"}, {"//", "/"}, {"", ""}, {"a//b//", "b"}};
  for (auto [path, last] : cases) EXPECT_EQ(Text::lastPathComponent(path), last) << path;
}

TEST(Text, LinesFromTheLastToTheFirst) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"two", "one"}},
      {"\none\n\n\ntwo", {"two", "one"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    Text::forEachLineBackwards(c.text, [&](std::string_view line) {
      seen.emplace_back(line);
      return true;
    });
    EXPECT_EQ(seen, c.lines) << c.text;
  }
  std::vector<std::string> seen;
  Text::forEachLineBackwards("a\nb\nc", [&](std::string_view line) {
    seen.emplace_back(line);
    return line != "b";
  });
  EXPECT_THAT(seen, ElementsAre("c", "b"));
}

}  // namespace
