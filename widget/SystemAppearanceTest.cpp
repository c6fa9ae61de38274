#include <gio/gio.h>
#include <gtest/gtest.h>

#include "tests/desktop/PortalStandIn.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "widget/SystemAppearance.hpp"

namespace tidemark::widget {
namespace {

using tidemark::testing::ScopedVariable;

TEST(SystemAppearance, DarkIsTheWordDarkInAnyCapitalisation) {
  // Lower case by Unicode's rules: "DAR\u212A" ends in KELVIN SIGN, whose lower case is k.
  const struct {
    std::optional<std::string> style;
    bool dark;
  } cases[] = {
      {"Dark", true},    {"dark", true},        {"DARK", true},      {"dArK", true},
      {"Light", false},  {"Default", false},    {"", false},         {"dark ", false},
      {"darker", false}, {std::nullopt, false}, {"DAR\u212A", true},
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

namespace tidemark::widget {
namespace {

using testing::PortalStandIn;

TEST(SystemAppearance, ReadsThePortalsColorSchemeInOneVariantOrTwo) {
  PortalStandIn portal;
  ASSERT_FALSE(portal.address().empty()) << "no bus";
  ScopedVariable noStyle("TIDEMARK_INTERFACE_STYLE", nullptr);
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str());
  // Where the portal gives no usable answer, GNOME's key decides; here it holds its default.
  ScopedVariable memory("GSETTINGS_BACKEND", "memory");
  const struct {
    GVariant* value;
    std::optional<std::string> style;
  } cases[] = {
      {g_variant_new_variant(g_variant_new_uint32(1)), "Dark"},  // Debian 12's portal wraps twice
      {g_variant_new_uint32(1), "Dark"},
      {g_variant_new_uint32(2), "Light"},
      {g_variant_new_uint32(0), "Default"},
      {g_variant_new_string("dark"), "default"},  // not the portal's type: GNOME's key
      {nullptr, "default"},                       // the portal does not know the key
  };
  for (const auto& c : cases) {
    portal.answer(c.value);
    EXPECT_EQ(SystemAppearance::interfaceStyle(), c.style) << c.style.value_or("-");
  }
  portal.answer(g_variant_new_variant(g_variant_new_uint32(1)));
  EXPECT_TRUE(SystemAppearance::isDark());
}

}  // namespace
}  // namespace tidemark::widget
