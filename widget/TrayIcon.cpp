#include "widget/TrayIcon.hpp"

#include <algorithm>
#include <cmath>

#include "ui/Layout.hpp"
#include "ui/Paint.hpp"
#include "ui/Text.hpp"
#include "widget/WidgetLevels.hpp"

namespace tidemark::widget::TrayIcon {
namespace {

constexpr double square = 18;
constexpr double radius = 4;

uint32_t argb(const ui::Rgba& c) {
  auto byte = [](double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return byte(c.alpha) << 24 | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

}  // namespace

ui::View view(std::optional<double> percent, ui::ColorScheme scheme) {
  using namespace ui;
  std::vector<View> layers;
  if (!percent) {
    layers.push_back(RoundedRectangle(radius, Color::secondary().withOpacity(0.6))
                         .frame({.width = square, .height = square}));
  } else {
    const Color level = WidgetLevels::color(*percent, scheme);
    // A percent that is not a number fills nothing; its colour already says "high".
    const double filled = std::isnan(*percent) ? 0 : std::clamp(*percent, 0.0, 100.0) / 100;
    const double height = square * filled;
    layers.push_back(RoundedRectangle(radius, level.withOpacity(0.3))
                         .frame({.width = square, .height = square}));
    layers.push_back(RoundedRectangle(std::min(radius, height / 2), level)
                         .frame({.width = square, .height = height}));
  }
  return ZStack({HorizontalAlignment::center, VerticalAlignment::bottom}, std::move(layers))
      .frame({.width = side, .height = side})
      .component("TrayIcon");
}

Pixmap pixmap(std::optional<double> percent, ui::ColorScheme scheme, int pixels) {
  const double scale = pixels / side;
  const ui::FixedMeasurer measurer;  // the icon has no text
  const ui::Box box = ui::layout(view(percent, scheme), {side, side}, measurer,
                                 {.scheme = scheme, .pixelScale = scale});
  const ui::Image image = ui::rasterize(box, {side, side}, scale);
  Pixmap out{.width = image.width, .height = image.height, .argb = {}};
  out.argb.reserve(size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.argb.push_back(argb(image.pixel(x, y)));
  return out;
}

std::vector<Pixmap> pixmaps(std::optional<double> percent, ui::ColorScheme scheme) {
  std::vector<Pixmap> out;
  for (int pixels : sizes) out.push_back(pixmap(percent, scheme, pixels));
  return out;
}

}  // namespace tidemark::widget::TrayIcon
