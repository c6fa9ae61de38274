#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kit/support/Text.hpp"

using namespace tidemark;
using ::testing::ElementsAre;

namespace {

TEST(Text, NonEmptyParts) {
  EXPECT_THAT(Text::nonEmptyParts("a||b|", '|'), ElementsAre("a", "b"));
  EXPECT_THAT(Text::nonEmptyParts("|", '|'), ElementsAre());
  EXPECT_THAT(Text::nonEmptyParts("", '|'), ElementsAre());
  EXPECT_THAT(Text::nonEmptyParts("abc", '|'), ElementsAre("abc"));
}

TEST(Text, PrintableShowsEveryControlCharacterAsOneReplacement) {
  std::pair<std::string_view, std::string_view> cases[] = {
      {"plain · text", "plain · text"},
      {"two\nlines\r", "two\uFFFDlines\uFFFD"},
      {"\x1b[2Jgone\x7f", "\uFFFD[2Jgone\uFFFD"},
      {"c1 \u009b here", "c1 \uFFFD here"},
      {"cut \xc2", "cut \xc2"},
      {std::string_view("nul\0", 4), "nul\uFFFD"}};
  for (auto [text, shown] : cases) EXPECT_EQ(Text::printable(text), shown) << text;
}

TEST(Text, LastPathComponent) {
  std::pair<std::string_view, std::string_view> cases[] = {{"/home/me/dev/driftnote", "driftnote"},
                                                           {"/home/me/dev/driftnote/", "driftnote"},
                                                           {"driftnote", "driftnote"},
                                                           {"/", "/"},
                                                           {"//", "/"},
                                                           {"", ""},
                                                           {"a//b//", "b"}};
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

TEST(Text, CaseBlindEqualityAndTheClosestCandidate) {
  EXPECT_TRUE(Text::equalIgnoringCase("codex|Weekly", "CODEX|weekly"));
  EXPECT_TRUE(Text::equalIgnoringCase("claude|Weekly \u00B7 \u00C9clair",
                                      "claude|weekly \u00B7 \u00E9clair"));
  EXPECT_FALSE(Text::equalIgnoringCase("codex|5h", "codex|5h \u00B7 Spark"));
  const std::vector<std::string> ids = {"claude|5h", "codex|5h", "codex|Weekly", "cursor|Monthly"};
  EXPECT_EQ(Text::closest("codex|weekyl", ids), "codex|Weekly");
  EXPECT_EQ(Text::closest("CURSOR|month", ids), "cursor|Monthly");
  EXPECT_EQ(Text::closest("clade|5h", ids), "claude|5h");
  EXPECT_EQ(Text::closest("x", {}), std::nullopt);
}

}  // namespace
