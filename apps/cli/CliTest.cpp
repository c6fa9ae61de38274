#include <gtest/gtest.h>

#include "apps/cli/Cli.hpp"
#include "apps/cli/Manual.hpp"

namespace tidemark::cli {
namespace {

struct WrapCase {
  const char* name;
  const char* text;
  size_t width;
  size_t continuation;
  const char* expected;
};

TEST(Help, ParagraphsAreFilledAnewToTheWidth) {
  const WrapCase cases[] = {
      {"a long line breaks between words", "one two three four five", 10, 0,
       "one two\nthree four\nfive"},
      {"hand-broken lines are filled again", "one\ntwo three\nfour", 14, 0, "one two three\nfour"},
      {"a blank line parts paragraphs", "one two\n\nthree", 20, 0, "one two\n\nthree"},
      {"a word longer than the width stands alone", "a verylongword b", 6, 0, "a\nverylongword\nb"},
      {"an entry continues under its description",
       "  name    the first words\n          more words", 24, 0,
       "  name    the first\n          words more\n          words"},
      {"two entries stay two", "  a  one\n  b  two", 80, 0, "  a  one\n  b  two"},
      {"a usage line continues at its indentation", "usage: x [--aa] [--bb] [--cc]", 16, 7,
       "usage: x [--aa]\n       [--bb]\n       [--cc]"},
      {"columns are code points, not bytes", "\u2026\u2026\u2026 \u2026\u2026", 6, 0,
       "\u2026\u2026\u2026 \u2026\u2026"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrapped(c.text, c.width, c.continuation), c.expected) << c.name;
}

int runNothing(const Args&) {
  return ok;
}

TEST(Manual, TextIsTakenLiterallyByRoff) {
  const Command command{"probe",
                        "[--dir DIR]",
                        "First line.\n\n.starts with a dot\n'and a quote, a \\ and a -dash",
                        {{"--dir", "DIR", "a folder"}},
                        runNothing};
  const std::string page = manual({&command}, "A tool.");
  EXPECT_NE(page.find("\n\\&.starts with a dot"), std::string::npos) << page;
  EXPECT_NE(page.find("a \\e and a \\-dash"), std::string::npos) << page;
  EXPECT_NE(page.find(".BI \"\\-\\-dir \" \"DIR\""), std::string::npos) << page;
  EXPECT_NE(page.find(".SH \"EXIT STATUS\""), std::string::npos);
}

}  // namespace
}  // namespace tidemark::cli
