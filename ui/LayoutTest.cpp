#include <gtest/gtest.h>

#include <map>

#include "ui/Layout.hpp"

namespace tidemark::ui {
namespace {

// With the fixed measurer a text of n code points at size s is n × s / 2 wide and 1.2 × s
// tall, its baseline s below its top.
View text(std::string content, double size = 10) {
  return Text(std::move(content)).font(TextStyles::system(size));
}
View rect() {
  return Rectangle(Color::primary());
}

struct LayoutCase {
  std::string name;
  View view;
  Size canvas;
  std::map<std::string, Rect> frames;  // by id
  double pixelScale = 0;               // 0: no snapping
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class StackLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StackLayout, PlacesEveryNode) {
  const LayoutCase& c = GetParam();
  FixedMeasurer measurer;
  const Box root = layout(c.view, c.canvas, measurer, {ColorScheme::light, c.pixelScale});
  std::map<std::string, Rect> actual;
  for (const Box* box : allBoxes(root))
    if (!box->id.empty()) actual[box->id] = box->frame;
  for (const auto& [id, frame] : c.frames) {
    ASSERT_TRUE(actual.contains(id)) << id;
    const Rect& a = actual[id];
    EXPECT_NEAR(a.x, frame.x, 1e-9) << id << " x";
    EXPECT_NEAR(a.y, frame.y, 1e-9) << id << " y";
    EXPECT_NEAR(a.width, frame.width, 1e-9) << id << " width";
    EXPECT_NEAR(a.height, frame.height, 1e-9) << id << " height";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackLayout,
    ::testing::Values(
        // The least flexible child is served first, and its answer is final: the second frame
        // cannot go below 100, so the stack ends up wider than proposed.
        LayoutCase{
            "MinWidthOverflowsProposal",
            HStack({.spacing = 0}, {rect().frame({.maxWidth = 100}).id("a"),
                                    rect().frame({.minWidth = 100}).id("b")})
                .id("stack"),
            {150, 20},
            {{"stack", {-12.5, 0, 175, 20}}, {"a", {-12.5, 0, 75, 20}}, {"b", {62.5, 0, 100, 20}}}},
        LayoutCase{"SpacerTakesWhatTextsLeave",
                   HStack({}, {text("ab").id("left"), Spacer().id("gap"), text("abcd").id("right")})
                       .id("stack"),
                   {100, 20},
                   {{"stack", {0, 4, 100, 12}},
                    {"left", {0, 4, 10, 12}},
                    {"gap", {18, 10, 54, 0}},
                    {"right", {80, 4, 20, 12}}}},
        LayoutCase{"SpacerKeepsItsMinimum",
                   HStack({.spacing = 0},
                          {text("abcdefghij").lineLimit(1).id("left"), Spacer(20).id("gap")}),
                   {60, 12},
                   {{"left", {0, 0, 40, 12}}, {"gap", {40, 6, 20, 0}}}},
        LayoutCase{
            "FixedWidthIsExactAndPlacedFirst",
            HStack({.spacing = 0}, {rect().frame({.maxWidth = infinity}).id("fill"),
                                    text("x").id("x").frame({.width = 56}).id("box")}),
            {200, 12},
            {{"fill", {0, 0, 144, 12}}, {"box", {144, 0, 56, 12}}, {"x", {169.5, 0, 5, 12}}}},
        LayoutCase{
            "FirstTextBaselinesShareALine",
            HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 4},
                   {text("Big", 20).id("big"), text("small", 10).id("small")})
                .id("stack"),
            {59, 24},
            {{"stack", {0, 0, 59, 24}}, {"big", {0, 0, 30, 24}}, {"small", {34, 10, 25, 12}}}},
        LayoutCase{"ViewWithoutTextAlignsItsBottomOnTheBaseline",
                   HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 0},
                          {rect().frame({.width = 4, .height = 4}).id("dot"), text("ab").id("t")}),
                   {14, 12},
                   {{"dot", {0, 6, 4, 4}}, {"t", {4, 0, 10, 12}}}},
        LayoutCase{"OneLineTextShrinksBeforeTruncating",
                   VStack({.spacing = 0},
                          {text("abcdefghij").lineLimit(1).minimumScaleFactor(0.8).id("shrunk"),
                           text("abcdefghij").lineLimit(1).minimumScaleFactor(0.9).id("cut")}),
                   {40, 20.4},
                   {{"shrunk", {0, 0, 40, 9.6}}, {"cut", {2, 9.6, 36, 10.8}}}},
        LayoutCase{"OneLineTextShrinksToTheProposedHeight",
                   VStack({.spacing = 0},
                          {text("ab").id("fixed"),
                           text("abcd", 20).lineLimit(1).minimumScaleFactor(0.5).id("big")}),
                   {40, 30},
                   {{"fixed", {15, 0, 10, 12}}, {"big", {5, 12, 30, 18}}}},
        LayoutCase{"PaddingShrinksTheProposalAndAddsTheInsets",
                   text("ab").id("t").padding({5, 8, 5, 8}).id("pad"),
                   {26, 22},
                   {{"pad", {0, 0, 26, 22}}, {"t", {8, 5, 10, 12}}}},
        LayoutCase{"LeadingVStack",
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
                          {text("abcd").id("a"), text("ab").id("b")})
                       .id("stack"),
                   {20, 27},
                   {{"stack", {0, 0, 20, 27}}, {"a", {0, 0, 20, 12}}, {"b", {0, 15, 10, 12}}}},
        LayoutCase{"CentredVStack",
                   VStack({.spacing = 0}, {text("abcd").id("a"), text("ab").id("b")}),
                   {20, 24},
                   {{"a", {0, 0, 20, 12}}, {"b", {5, 12, 10, 12}}}},
        LayoutCase{"InfiniteMaxWidthTakesTheProposal",
                   text("ab")
                       .id("t")
                       .frame({.maxWidth = infinity, .alignment = Alignment::trailing()})
                       .id("f"),
                   {100, 12},
                   {{"f", {0, 0, 100, 12}}, {"t", {90, 0, 10, 12}}}},
        LayoutCase{"ZeroSpacerKeepsContentAtTheTop",
                   VStack({.spacing = 0}, {text("ab").id("t"), Spacer(0).id("gap")})
                       .frame({.maxWidth = infinity,
                               .maxHeight = infinity,
                               .alignment = Alignment::topLeading()}),
                   {100, 100},
                   {{"t", {0, 0, 10, 12}}, {"gap", {5, 12, 0, 88}}}},
        LayoutCase{"BackgroundTakesTheContentsFrame",
                   text("ab").padding(4).id("pad").background(
                       RoundedRectangle(6, Color::primary()).id("bg")),
                   {18, 20},
                   {{"pad", {0, 0, 18, 20}}, {"bg", {0, 0, 18, 20}}}},
        LayoutCase{"ZStackAligns",
                   ZStack(Alignment::topLeading(),
                          {rect().frame({.width = 30, .height = 20}).id("big"),
                           rect().frame({.width = 10, .height = 10}).id("small")}),
                   {30, 20},
                   {{"big", {0, 0, 30, 20}}, {"small", {0, 0, 10, 10}}}},
        LayoutCase{"DividerIsOnePixelAcrossTheStack",
                   VStack({.spacing = 0},
                          {text("abcd").id("a"), Divider().id("line"), text("ab").id("b")}),
                   {20, 24.5},
                   {{"line", {0, 12, 20, 0.5}}, {"b", {5, 12.5, 10, 12}}},
                   2},
        LayoutCase{"EmptyChildrenTakeNoSpacing",
                   HStack({.spacing = 10}, {text("a").id("a"), View(), text("b").id("b")}),
                   {20, 12},
                   {{"a", {0, 0, 5, 12}}, {"b", {15, 0, 5, 12}}}},
        LayoutCase{
            "HigherPriorityIsServedFirst",
            HStack({.spacing = 0}, {text("abcdefgh").lineLimit(1).id("low"),
                                    text("abcdefgh").lineLimit(1).layoutPriority(1).id("high")}),
            {60, 12},
            {{"low", {0, 0, 20, 12}}, {"high", {20, 0, 40, 12}}}},
        LayoutCase{"FixedSizeTextReachesPastItsFrame",
                   text("abcdefgh")
                       .lineLimit(1)
                       .id("t")
                       .fixedSize()
                       .frame({.width = 30, .alignment = Alignment::trailing()})
                       .id("box"),
                   {30, 12},
                   {{"box", {0, 0, 30, 12}}, {"t", {-10, 0, 40, 12}}}},
        LayoutCase{"MultiLineTextWraps",
                   text("aaa bbb ccc").multilineTextAlignment(TextAlignment::center).id("t"),
                   {40, 24},
                   {{"t", {2.5, 0, 35, 24}}}},
        LayoutCase{"FramesSnapToThePixelGrid",
                   HStack({.spacing = 0}, {rect().frame({.width = 10.3, .height = 5}).id("a"),
                                           rect().frame({.width = 10.3, .height = 5}).id("b")}),
                   {20.6, 5},
                   {{"a", {0, 0, 10.5, 5}}, {"b", {10.5, 0, 10, 5}}},
                   2}),
    [](const auto& info) { return info.param.name; });

TEST(Layout, ResolvesColoursForTheSchemeAndAppliesOpacity) {
  FixedMeasurer measurer;
  const View view =
      VStack({}, {text("a").foreground(Color::secondary()).id("t"),
                  Rectangle(Color::rgb(1, 0, 0)).opacity(0.5).frame({.width = 4, .height = 4})});
  const Box light = layout(view, {20, 20}, measurer, {ColorScheme::light});
  const Box dark = layout(view, {20, 20}, measurer, {ColorScheme::dark});
  const auto colourOf = [](const Box& root, Kind kind) {
    for (const Box* b : allBoxes(root))
      if (b->kind == kind) return b->color->hex();
    return std::string();
  };
  EXPECT_EQ(colourOf(light, Kind::text), "#00000080");
  EXPECT_EQ(colourOf(dark, Kind::text), "#ffffff8c");
  EXPECT_EQ(colourOf(light, Kind::shape), "#ff000080");
}

TEST(Layout, TextRecordsHowItWasFitted) {
  FixedMeasurer measurer;
  const Box root =
      layout(text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5), {30, 12}, measurer, {});
  EXPECT_DOUBLE_EQ(root.fontSize, 6);
  EXPECT_FALSE(root.truncated);
  const Box cut = layout(text("abcdefghij").lineLimit(1), {30, 12}, measurer, {});
  EXPECT_DOUBLE_EQ(cut.fontSize, 10);
  EXPECT_TRUE(cut.truncated);
  EXPECT_DOUBLE_EQ(cut.frame.width, 30);
}

}  // namespace
}  // namespace tidemark::ui
