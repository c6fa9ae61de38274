#include <gtest/gtest.h>

#include "kit/support/Trim.hpp"

namespace tidemark {
namespace {

TEST(Trim, WhiteSpaceAtTheEndsOnly) {
  struct Case {
    std::string text, all, blanks;
  } cases[] = {
      {"  a b  ", "a b", "a b"},
      {"\t\n a\n\t", "a", "\n a\n"},
      {"\u00A0\u2003name\u3000", "name", "name"},
      {"\u2028x\u2029", "x", "\u2028x\u2029"},
      {"   ", "", ""},
      {"", "", ""},
      {"caf\u00E9 ", "caf\u00E9", "caf\u00E9"},
      {"\xFF ", "\xFF", "\xFF"},  // stops at what is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim::whitespaceAndLineBreaks(c.text), c.all) << c.text;
    EXPECT_EQ(Trim::blanks(c.text), c.blanks) << c.text;
  }
}

}  // namespace
}  // namespace tidemark
