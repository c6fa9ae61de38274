#include <gtest/gtest.h>

#include <chrono>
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
