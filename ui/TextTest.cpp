#include <gtest/gtest.h>

#include "ui/PangoText.hpp"
#include "ui/Text.hpp"

namespace tidemark::ui {
namespace {

TextMetrics measured(const TextMeasurer& m, std::string_view text, TextStyle style,
                     std::optional<double> width = std::nullopt, int lineLimit = 1) {
  return m.measure({text, style, style.size, width, lineLimit});
}

TEST(PangoMeasurer, MonospacedDigitsGiveEveryDigitOneWidth) {
  PangoMeasurer m({"Inter", "Quicksand"});
  TextStyle roundedLarge = TextStyles::system(34) | Weight::semibold;
  roundedLarge.rounded = true;  // a face without tabular figures of its own
  for (TextStyle style :
       {TextStyles::caption(), TextStyles::caption2() | Weight::medium, roundedLarge}) {
    TextStyle tabular = style;
    tabular.monospacedDigits = true;
    EXPECT_NE(measured(m, "11%", style).width, measured(m, "88%", style).width) << style.size;
    const double ones = measured(m, "11%", tabular).width;
    for (const char* text : {"00%", "44%", "77%", "88%"})
      EXPECT_NEAR(measured(m, text, tabular).width, ones, 1e-3) << style.size << " " << text;
  }
}

// The ink of a text as drawn: its left edge and width in points.
std::pair<double, double> ink(std::string_view text, TextStyle style) {
  PangoContext* context = pango::newContext();
  PangoLayout* layout =
      pango::newLayout(context, {text, style, style.size}, style.rounded ? "Quicksand" : "Inter");
  PangoRectangle drawn;
  pango_layout_get_extents(layout, &drawn, nullptr);
  g_object_unref(layout);
  g_object_unref(context);
  return {double(drawn.x) / PANGO_SCALE, double(drawn.width) / PANGO_SCALE};
}

TEST(PangoMeasurer, MonospacedDigitsOfAFaceWithoutTabularFiguresShowNoGaps) {
  TextStyle rounded = TextStyles::system(68) | Weight::semibold;
  rounded.rounded = true;
  TextStyle tabular = rounded;
  tabular.monospacedDigits = true;
  for (const char* text : {"91%", "11%", "100%", "7%"}) {
    const auto [x, width] = ink(text, rounded);
    const auto [tabularX, tabularWidth] = ink(text, tabular);
    EXPECT_NEAR(tabularX, x, 1e-3) << text;
    EXPECT_NEAR(tabularWidth, width, 1e-3) << text;
  }
}

TEST(PangoMeasurer, HeavierAndLargerTextIsWider) {
  PangoMeasurer m;
  const double regular = measured(m, "Weekly", TextStyles::caption()).width;
  EXPECT_GT(measured(m, "Weekly", TextStyles::caption() | Weight::semibold).width, regular);
  EXPECT_GT(measured(m, "Weekly", TextStyles::title2()).width, regular);
  const TextMetrics line = measured(m, "Weekly", TextStyles::caption());
  EXPECT_GT(line.height, 11);
  EXPECT_GT(line.baseline, 0);
  EXPECT_LT(line.baseline, line.height);
}

TEST(PangoMeasurer, OneLineTextIsTruncatedToTheWidth) {
  PangoMeasurer m;
  const std::string text = "Port the reader into the package and pin the file shapes";
  const TextMetrics whole = measured(m, text, TextStyles::caption());
  EXPECT_FALSE(whole.truncated);
  const TextMetrics cut = measured(m, text, TextStyles::caption(), 100);
  EXPECT_TRUE(cut.truncated);
  EXPECT_LE(cut.width, 100);
  EXPECT_DOUBLE_EQ(cut.height, whole.height);
}

TEST(PangoMeasurer, ACutTextKeepsNoBlankBeforeTheEllipsis) {
  PangoContext* context = pango::newContext();
  const std::string text = "Port the reader and pin the file shapes";
  for (double width = 20; width < 200; width += 0.5) {
    const TextRequest request{text, TextStyles::caption(), 11, width, 1};
    PangoLayout* layout = pango::newLayout(context, request, "Inter");
    const std::string shown = pango_layout_get_text(layout);
    int drawn = 0;
    pango_layout_get_size(layout, &drawn, nullptr);
    g_object_unref(layout);
    ASSERT_TRUE(shown.ends_with("\u2026")) << width;
    EXPECT_FALSE(shown.ends_with(" \u2026")) << width << ": " << shown;
    EXPECT_TRUE(text.starts_with(shown.substr(0, shown.size() - 3))) << shown;
    EXPECT_LE(drawn, width * PANGO_SCALE) << shown;
  }
  g_object_unref(context);
}

TEST(PangoMeasurer, TextWithoutLimitWrapsIntoLines) {
  PangoMeasurer m;
  const TextMetrics one = measured(m, "Open Tidemark once", TextStyles::caption(), std::nullopt, 0);
  const TextMetrics wrapped = measured(m, "Open Tidemark once", TextStyles::caption(), 50, 0);
  EXPECT_FALSE(wrapped.truncated);
  EXPECT_LE(wrapped.width, 50);
  EXPECT_GT(wrapped.height, 1.5 * one.height);
}

TEST(PangoMeasurer, RoundedDesignUsesTheRoundedFamily) {
  PangoMeasurer m({"Inter", "Quicksand"});
  TextStyle rounded = TextStyles::title2();
  rounded.rounded = true;
  EXPECT_EQ(m.family(rounded), "Quicksand");
  EXPECT_EQ(m.family(TextStyles::title2()), "Inter");
}

TEST(FixedMeasurer, CountsCodePointsNotBytes) {
  FixedMeasurer m;
  EXPECT_DOUBLE_EQ(measured(m, "a · b", TextStyles::system(10)).width, 25);
  const TextMetrics cut = measured(m, "abcdef", TextStyles::system(10), 22);
  EXPECT_TRUE(cut.truncated);
  EXPECT_DOUBLE_EQ(cut.width, 20);  // "abc…"
}

}  // namespace
}  // namespace tidemark::ui
