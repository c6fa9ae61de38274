#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "kit/support/Prose.hpp"

namespace tidemark {
namespace {

TEST(Prose, OneLineStripsMarkdownAndCollapsesWhiteSpace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"## Plan\n\n- **Fix** the build\n- see [docs](https://example.com/docs)",
       "Plan Fix the build see docs"},
      {"```swift\nlet x = 1\n```", ""},
      {"Before\n```\ncode ``` after", "Before after"},
      {"Run `make test` now", "Run make test now"},
      {"![logo](a.png) and [link](b)", "logo and link"},
      {"   ### Title", "Title"},
      {"> quoted\n>> twice", "quoted > twice"},  // one mark per line
      {"* one\n+ two\n-not a bullet", "one two -not a bullet"},
      {"__bold__ and ~~gone~~", "bold and gone"},
      {"an *italic* word", "an italic word"},
      {"snake*case*word stays", "snake*case*word stays"},
      {"**bold *and* italic**", "**bold and italic**"},  // the rules run in order
      {"tabs\tand\r\nline\u2028ends", "tabs and line ends"},
      {"  \n\t ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prose::oneLine(c.text, 80), c.expected) << c.text;
  }
}

TEST(Prose, OneLineCutsAtUserPerceivedCharacters) {
  std::string text = "## Plan\n\n- **Fix** the build\n- see [docs](https://example.com/docs)";
  EXPECT_EQ(Prose::oneLine(text, 8), "Plan Fix");
  // A flag is two code points, an accented letter may be two; each counts as one character.
  EXPECT_EQ(Prose::oneLine("\U0001F1EB\U0001F1F7 e\u0301te\u0301 done", 5),
            "\U0001F1EB\U0001F1F7 e\u0301te\u0301");
  EXPECT_EQ(Prose::oneLine("short", 5), "short");
  EXPECT_EQ(Prose::oneLine("short", 0), "");
  EXPECT_EQ(Prose::oneLine("short", -3), "");
}

TEST(Prose, LongTextsStayQuick) {
  // Ordinary markdown around a long code block: every rule still applies.
  std::string text = "[label](x) **bold** ```" + std::string(250 * 1024, 'a') + "``` end";
  EXPECT_EQ(Prose::oneLine(text, 140), "label bold end");

  // Many "[" without a "]" would keep the link rule busy for many seconds; it gives up.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Prose::oneLine(std::string(40000, '[') + " **b**", 5), "[[[[[");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The UTF-8 form of code point `c`.
std::string utf8(char32_t c) {
  std::string out;
  auto unit = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (c < 0x80) {
    unit(c);
  } else if (c < 0x800) {
    unit(0xC0 | c >> 6), unit(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    unit(0xE0 | c >> 12), unit(0x80 | (c >> 6 & 0x3F)), unit(0x80 | (c & 0x3F));
  } else {
    unit(0xF0 | c >> 18), unit(0x80 | (c >> 12 & 0x3F)), unit(0x80 | (c >> 6 & 0x3F)),
        unit(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Prose, TheQuickLineIsTheLineEveryRuleMakes) {
  // Near misses of every rule's quick test, and matches it must not rule out.
  const std::vector<std::string> texts = {
      "plain words, no marks at all",
      "one ` tick",
      "two `ticks` here",
      "``` one fence",
      "```a``` fence",
      "a [b] no link",
      "a](b) [c",
      "[c](d) link",
      "![i](p) image",
      "a # not heading",
      "x\n  # heading",
      "x\u2028# heading",
      "x\u00a0# not heading",
      "x\v# heading",
      "x\r\n>quote",
      "a > b",
      "x\n-no bullet",
      "x\n- bullet",
      "x\n\t+\tbullet",
      "a - b - c",
      "-",
      "x\u0085* bullet",
      "** one",
      "**a** bold",
      "a*b",
      "*a* b",
      "a*b*c stays",
      "__ one",
      "__a__ bold",
      "~~ one",
      "~~a~~ gone",
      "  lead and trail  ",
      "a\u3000b\u2003c",
      "e\u0301 accent",
      "\U0001F1EB\U0001F1F7 flag",
      "a\r\nb",
      std::string("nul\0in", 6),
      "bad \xC3 byte",
      "tab\tand\fform",
      "x\n#",
      "x\n*\n",
      // Marks and other characters only past the limit, or just at it.
      "abcd\u0301",
      "abc\u0301",
      "abcd `e` f",
      "ab c\n  # d",
      "abc \n-  d",
      "abc!d",
      "abc![\u0301](u)",
      "ab  \u0300",
      "ab\n\n  ```x``` y",
  };
  for (const std::string& text : texts)
    for (int64_t limit : {1, 3, 9, 140})
      EXPECT_EQ(Prose::oneLine(text, limit), Prose::oneLineByEveryRule(text, limit))
          << testing::PrintToString(text) << " " << limit;

  // Seeded texts of marks, white space and letters, short and long.
  const std::vector<std::string> pieces = {
      "`",  "```",    "[",      "]",      "(",  ")",  "](", "!",      "#",       ">",         "-",
      "*",  "**",     "+",      "_",      "__", "~",  "~~", " ",      "\n",      "\r",        "\t",
      "\v", "\u00a0", "\u2028", "\u0085", "a",  "bc", "w1", "\u00e9", "e\u0301", "\U0001F600"};
  std::mt19937 random(26);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    size_t length = random() % (n % 10 == 0 ? 400 : 24);
    for (size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    int64_t limit = 1 + static_cast<int64_t>(random() % 40);
    ASSERT_EQ(Prose::oneLine(text, limit), Prose::oneLineByEveryRule(text, limit))
        << testing::PrintToString(text) << " " << limit;
  }
}

TEST(Prose, TheQuickLineTakesWhiteSpaceAndLineEndsAsTheRulesDo) {
  // Every character up to past the last one Unicode counts as white space (U+3000), between
  // words (the white-space rule and the trim) and before a heading mark (a line's start).
  for (char32_t c = 0; c < 0x3100; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    for (const std::string& text : {"a" + utf8(c) + "b", "a" + utf8(c) + "# b", utf8(c) + "x"})
      ASSERT_EQ(Prose::oneLine(text, 9), Prose::oneLineByEveryRule(text, 9))
          << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Prose, LimitAndModelNames) {
  const std::vector<std::pair<std::string, std::string>> limits = {
      {"codex-spark", "spark"}, {"gpt-5", "gpt-5"}, {"weekly", "weekly"},
      {"a--long-", "long"},     {"-", "-"},         {"", ""},
  };
  for (const auto& [identifier, expected] : limits)
    EXPECT_EQ(Prose::limitName(identifier), expected) << identifier;

  const std::vector<std::pair<std::string, std::string>> models = {
      {"claude-opus-4-1-20250805", "Opus 4.1"},
      {"claude-sonnet-4-5", "Sonnet 4.5"},
      {"claude-sonnet-4-5-20250929", "Sonnet 4.5"},
      {"claude-haiku-3-5-20241022", "Haiku 3.5"},
      {"gpt-5-codex", "Gpt 5"},
      {"claude-fast", "Fast"},
      {"claude-OPUS-4", "Opus 4"},
      {"claude-opus-4-x-1", "Opus 4"},
      {"claudclaude-e-opus", "Claude"},  // one removal pass
      {"", ""},
      {"claude-", "claude-"},
      {"claude---", "claude---"},
  };
  for (const auto& [identifier, expected] : models)
    EXPECT_EQ(Prose::modelName(identifier), expected) << identifier;
}

}  // namespace
}  // namespace tidemark
