#include <gtest/gtest.h>

#include "ui/Dump.hpp"

namespace tidemark::ui {
namespace {

TEST(Dump, WritesKindsFramesTextsFontsColoursAndUrls) {
  FixedMeasurer measurer;
  TextStyle style = TextStyles::caption2() | Weight::medium;
  style.monospacedDigits = true;
  const View view =
      HStack({.spacing = 0}, {Text("4 \"2\"").font(style).foreground(Color::secondary()).id("n"),
                              Circle(Color::rgb(1, 0, 0)).frame({.width = 6, .height = 6})})
          .component("Row")
          .link("tidemark://focus?pid=42");
  const Box root = layout(view, {31, 12}, measurer, {ColorScheme::light, 2});
  EXPECT_EQ(
      dumpJson(root),
      "{\"kind\":\"Link\",\"frame\":[0,0,31,12],\"url\":\"tidemark://focus?pid=42\",\"children\":["
      "{\"kind\":\"HStack\",\"component\":\"Row\",\"frame\":[0,0,31,12],\"children\":["
      "{\"kind\":\"Text\",\"id\":\"n\",\"frame\":[0,0,25,12],\"text\":\"4 \\\"2\\\"\","
      "\"font\":{\"family\":\"Fixed\",\"size\":10,\"weight\":\"medium\",\"rounded\":false,"
      "\"monospacedDigits\":true},\"color\":\"#00000080\"},"
      "{\"kind\":\"Frame\",\"frame\":[25,3,6,6],\"children\":["
      "{\"kind\":\"Shape\",\"frame\":[25,3,6,6],\"shape\":\"circle\",\"color\":\"#ff0000ff\"}]}]}]"
      "}");
}

TEST(Dump, APathGivesItsPointsOnTheCanvasItsStrokeAndColour) {
  FixedMeasurer measurer;
  const View view = Path({{0, 10}, {20, 0}}, {.width = 1.5, .dash = {4, 2}}, Color::rgb(0, 0, 1))
                        .frame({.width = 20, .height = 10})
                        .padding({.top = 5, .leading = 3});
  const Box root = layout(view, {23, 15}, measurer, {ColorScheme::light, 2});
  EXPECT_EQ(dumpJson(root.children[0].children[0]),
            "{\"kind\":\"Path\",\"frame\":[3,5,20,10],\"points\":[[3,15],[23,5]],"
            "\"lineWidth\":1.5,\"dash\":[4,2],\"color\":\"#0000ffff\"}");
}

TEST(Dump, LinksBecomeHitRegionsInnermostFirst) {
  FixedMeasurer measurer;
  const View view =
      VStack({.spacing = 0},
             {Text("ab").font(TextStyles::caption2()).frame({.width = 40}).link("inner"),
              Text("cd").font(TextStyles::caption2()).frame({.width = 40})})
          .link("outer");
  const Box root = layout(view, {40, 24}, measurer, {ColorScheme::light, 2});
  const auto regions = linkRegions(root);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (LinkRegion{"outer", {0, 0, 40, 24}}));
  EXPECT_EQ(regions[1], (LinkRegion{"inner", {0, 0, 40, 12}}));
  EXPECT_EQ(linkAt(regions, 39, 11), "inner");
  EXPECT_EQ(linkAt(regions, 1, 12), "outer");
  EXPECT_EQ(linkAt(regions, 40, 5), std::nullopt);
}

}  // namespace
}  // namespace tidemark::ui
