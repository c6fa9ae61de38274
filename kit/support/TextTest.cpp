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

TEST(Text, PrintableShowsControlsAndBrokenUTF8AsReplacements) {
  const std::string r = "\uFFFD";
  const std::pair<std::string, std::string> cases[] = {
      {"Opus 4 \u00b7 ctx 42% \u2014 \u0663 \U0001F600",
       "Opus 4 \u00b7 ctx 42% \u2014 \u0663 \U0001F600"},
      {"\x1b]0;owned\x07title", r + "]0;owned" + r + "title"},
      {"a\x1b[2Jb\r\n\t\x7f", "a" + r + "[2Jb" + r + r + r + r},
      {"\u009b2J \u0085", r + "2J " + r},  // C1 controls as UTF-8
      {"\x9b\x32J", r + "2J"},             // a raw C1 byte, which some terminals obey
      {"\xc3(\xe2\x82\xff\xf0\x9f\x98", r + "(" + r + r + r + r + r + r},
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", r + r + " " + r + r + r + " " + r + r + r + r},
      {"cut \xc2", "cut " + r},  // a sequence cut short at the end
      {std::string("nul\0", 4), "nul" + r},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(Text::printable(text), shown) << text;
    EXPECT_EQ(Text::isPrintable(text), text == shown) << text;
  }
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
