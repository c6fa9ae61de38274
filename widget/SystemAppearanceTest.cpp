#include "widget/SystemAppearance.hpp"

#include <gtest/gtest.h>

#include "tests/support/ScopedVariable.hpp"

namespace tidemark::widget {
namespace {

using testing::ScopedVariable;

TEST(SystemAppearance, DarkIsTheWordDarkInAnyCapitalisation) {
  const struct {
    std::optional<std::string> style;
    bool dark;
  } cases[] = {
      {"Dark", true}, {"dark", true}, {"DARK", true}, {"dArK", true},
      {"Light", false}, {"Default", false}, {"", false}, {"dark ", false}, {"darker", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemAppearance::isDarkStyle(c.style), c.dark) << c.style.value_or("(no value)");
}

TEST(SystemAppearance, TheSettingIsReadAfreshOnEveryCall) {
  ScopedVariable style("TIDEMARK_INTERFACE_STYLE", "Dark");
  EXPECT_EQ(SystemAppearance::interfaceStyle(), "Dark");
  EXPECT_TRUE(SystemAppearance::isDark());
  setenv("TIDEMARK_INTERFACE_STYLE", "Light", 1);
  EXPECT_FALSE(SystemAppearance::isDark());
  setenv("TIDEMARK_INTERFACE_STYLE", "DARK", 1);
  EXPECT_TRUE(SystemAppearance::isDark());
}

}  // namespace
}  // namespace tidemark::widget
