#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/TestSupport.hpp"
#include "ui/Paint.hpp"
#include "ui/Symbols.hpp"

namespace tidemark::ui {
namespace {

bool near(const Rgba& a, const Rgba& b, double tolerance = 0.02) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

Box laidOut(const View& view, Size canvas) {
  PangoMeasurer measurer;
  return layout(view, canvas, measurer, {ColorScheme::light, 2});
}

TEST(Paint, FillsShapesOnWholePixelsAtTheScale) {
  const View view = Rectangle(Color::rgb(1, 0, 0)).frame({.width = 10, .height = 4}).padding(2);
  const Image image = rasterize(laidOut(view, {14, 8}), {14, 8}, 2);
  ASSERT_EQ(image.width, 28);
  ASSERT_EQ(image.height, 16);
  EXPECT_TRUE(near(image.pixel(4, 4), {1, 0, 0, 1}));    // first pixel inside
  EXPECT_TRUE(near(image.pixel(23, 11), {1, 0, 0, 1}));  // last pixel inside
  EXPECT_EQ(image.pixel(3, 4).alpha, 0);                 // crisp edges: nothing bleeds
  EXPECT_EQ(image.pixel(24, 11).alpha, 0);
}

TEST(Paint, PathsAreStrokedThroughTheirPointsWithTheirDashes) {
  const View view =
      ZStack(Alignment::topLeading(),
             {Path({{0, 2}, {20, 2}}, {.width = 2}, Color::rgb(1, 0, 0)),
              Path({{0, 7}, {20, 7}}, {.width = 2, .dash = {4, 4}}, Color::rgb(0, 0, 1))});
  const Image image = rasterize(laidOut(view, {20, 10}), {20, 10}, 2);
  EXPECT_TRUE(near(image.pixel(20, 3), {1, 0, 0, 1}));  // on the solid line
  EXPECT_EQ(image.pixel(20, 8).alpha, 0);               // between the two
  EXPECT_TRUE(near(image.pixel(3, 13), {0, 0, 1, 1}));  // in the first dash
  EXPECT_EQ(image.pixel(12, 13).alpha, 0);              // in the first gap
}

TEST(Paint, ContinuousCornersLeaveTheCornerPixelsClear) {
  const View view = RoundedRectangle(8, Color::rgb(0, 0, 1)).frame({.width = 40, .height = 40});
  const Image image = rasterize(laidOut(view, {40, 40}), {40, 40}, 2);
  EXPECT_EQ(image.pixel(0, 0).alpha, 0);
  EXPECT_EQ(image.pixel(79, 79).alpha, 0);
  EXPECT_TRUE(near(image.pixel(40, 0), {0, 0, 1, 1}));
  EXPECT_TRUE(near(image.pixel(40, 40), {0, 0, 1, 1}));
}

TEST(Paint, DrawsTextInsideItsFrameOnly) {
  const View view =
      Text("Weekly 88%").font(TextStyles::title2()).foreground(Color::rgb(0, 0, 0)).padding(10);
  const Box root = laidOut(view, {200, 60});
  const Box& text = root.children.front();
  const Image image = rasterize(root, {200, 60}, 2);
  int inked = 0, outside = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.pixel(x, y).alpha < 0.2) continue;
      const double px = x / 2.0, py = y / 2.0;
      const bool inside = px >= text.frame.x - 1 && px <= text.frame.maxX() + 1 &&
                          py >= text.frame.y - 1 && py <= text.frame.maxY() + 1;
      (inside ? inked : outside) += 1;
    }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(outside, 0);
}

TEST(Paint, DrawsEveryKnownSymbol) {
  for (const char* name :
       {"terminal", "asterisk", "chevron.left.forwardslash.chevron.right", "cursorarrow.rays"}) {
    ASSERT_TRUE(hasSymbol(name)) << name;
    const View view = Symbol(name).font(TextStyles::title2()).foreground(Color::rgb(0, 0, 0));
    const Image image = rasterize(laidOut(view, {40, 40}), {40, 40}, 2);
    int inked = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) inked += image.pixel(x, y).alpha > 0.5;
    EXPECT_GT(inked, 40) << name;
  }
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
}

TEST(Paint, WritesPngAndSvgFiles) {
  testing::TempDir dir;
  const View view =
      Text("Tidemark").padding(4).background(RoundedRectangle(6, Color::rgb(1, 1, 1)));
  const Box root = laidOut(view, {80, 30});
  ASSERT_TRUE(writePng(rasterize(root, {80, 30}, 2), dir / "w.png"));
  ASSERT_TRUE(writeSvg(root, {80, 30}, dir / "w.svg"));
  EXPECT_EQ(testing::readFile(dir / "w.png").substr(1, 3), "PNG");
  const std::string svg = testing::readFile(dir / "w.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"80"), std::string::npos);
  const auto failed = writePng(rasterize(root, {80, 30}, 2), dir / "missing" / "w.png");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

}  // namespace
}  // namespace tidemark::ui

namespace tidemark::ui {
namespace {

TEST(Paint, PngKeepsColoursAndOpacityOfEveryPixel) {
  testing::TempDir dir;
  const View view = HStack(
      {.spacing = 0}, {Rectangle(Color::rgb(0.2, 0.4, 0.6)).frame({.width = 4, .height = 4}),
                       Rectangle(Color::rgba({1, 0.5, 0, 0.5})).frame({.width = 4, .height = 4})});
  const Image image = rasterize(laidOut(view, {8, 4}), {8, 4}, 2);
  ASSERT_TRUE(writePng(image, dir / "w.png"));
  cairo_surface_t* read = cairo_image_surface_create_from_png((dir / "w.png").c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(read), 16);
  const int stride = cairo_image_surface_get_stride(read);
  const uint8_t* data = cairo_image_surface_get_data(read);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t back, painted;
      std::memcpy(&back, data + y * stride + x * 4, 4);
      std::memcpy(&painted, &image.data[y * image.stride + x * 4], 4);
      const auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xff); };
      for (int shift : {0, 8, 16, 24})
        EXPECT_NEAR(channel(back, shift), channel(painted, shift), 1) << x << "," << y;
    }
  cairo_surface_destroy(read);
  EXPECT_TRUE(near(image.pixel(12, 4), {1, 0.5, 0, 0.5}));
}

}  // namespace
}  // namespace tidemark::ui
