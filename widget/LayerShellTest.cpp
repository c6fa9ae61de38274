#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "widget/LayerShell.hpp"
#include "widget/Layouts.hpp"

namespace tidemark::widget::LayerShell {
namespace {

// Every request as the compositor would read it: its name and its arguments.
class Recorder final : public LayerSurfaceRequests {
 public:
  std::vector<std::string> sent;

  void getLayerSurface(uint32_t layer, const std::string& nameSpace) override {
    add("get_layer_surface layer=" + std::to_string(layer) + " namespace=" + nameSpace);
  }
  void setSize(uint32_t w, uint32_t h) override {
    add("set_size " + std::to_string(w) + " " + std::to_string(h));
  }
  void setAnchor(uint32_t anchor) override { add("set_anchor " + std::to_string(anchor)); }
  void setExclusiveZone(int32_t zone) override {
    add("set_exclusive_zone " + std::to_string(zone));
  }
  void setMargin(int32_t t, int32_t r, int32_t b, int32_t l) override {
    add("set_margin " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b) +
        " " + std::to_string(l));
  }
  void setKeyboardInteractivity(uint32_t k) override {
    add("set_keyboard_interactivity " + std::to_string(k));
  }
  void ackConfigure(uint32_t serial) override { add("ack_configure " + std::to_string(serial)); }
  void commit() override { add("wl_surface.commit"); }
  void setBufferScale(int32_t scale) override { add("set_buffer_scale " + std::to_string(scale)); }
  unsigned char* createBuffer(uint32_t w, uint32_t h, uint32_t stride) override {
    add("create_buffer " + std::to_string(w) + " " + std::to_string(h) + " " +
        std::to_string(stride));
    // Shared memory reused from an earlier frame holds old pixels: the widget must clear them.
    pixels.assign(size_t(stride) * h, 0xff);
    this->stride = stride;
    return pixels.data();
  }
  void attach() override { add("attach"); }
  void damageBuffer(int32_t x, int32_t y, int32_t w, int32_t h) override {
    add("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
        " " + std::to_string(h));
  }

  // The last buffer's pixel at x, y (ARGB32 in the machine's order).
  uint32_t pixel(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, pixels.data() + size_t(y) * stride + size_t(x) * 4, 4);
    return value;
  }
  std::vector<std::string> taken() { return std::exchange(sent, {}); }

  std::vector<unsigned char> pixels;
  uint32_t stride = 0;

 private:
  void add(std::string line) { sent.push_back(std::move(line)); }
};

TEST(LayerShell, EachSizeGoesOnTheBackgroundLayerAtItsPlaceWithoutKeyboard) {
  // The default stack on a 1920 × 1080 output: the large size below the two others.
  const WidgetPlacement::Rect area{0, 0, 1920, 1080};
  const std::vector<WidgetPlacement::Rect> sizes = {
      {0, 0, 170, 170}, {0, 0, 364, 170}, {0, 0, 364, 382}};
  const auto stack = WidgetPlacement::defaultStack(sizes, area, 24);
  const struct {
    size_t size;
    LayerPlacement placement;
  } cases[] = {{0, {170, 170, 24, 24}}, {1, {364, 170, 218, 24}}, {2, {364, 382, 412, 24}}};
  for (const auto& c : cases)
    EXPECT_EQ(placementFor(stack[c.size], sizes[c.size], area), c.placement) << c.size;

  Recorder r;
  placeOnBackground(r, cases[2].placement);
  configured(r, 7);
  EXPECT_EQ(r.sent, (std::vector<std::string>{
                        "get_layer_surface layer=0 namespace=tidemark-widget",
                        "set_size 364 382",
                        "set_anchor 9",  // top | right
                        "set_exclusive_zone 0",
                        "set_margin 412 24 0 0",
                        "set_keyboard_interactivity 0",
                        "wl_surface.commit",
                        "ack_configure 7",
                    }));
}

// Paints an opaque red square of one point at 10, 10 (in points).
void redDot(cairo_t* cr) {
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 10, 10, 1, 1);
  cairo_fill(cr);
}

std::vector<std::string> frame(int w, int h, int scale) {
  return {"create_buffer " + std::to_string(w * scale) + " " + std::to_string(h * scale) + " " +
              std::to_string(w * scale * 4),
          "set_buffer_scale " + std::to_string(scale), "attach",
          "damage_buffer 0 0 " + std::to_string(w * scale) + " " + std::to_string(h * scale),
          "wl_surface.commit"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LayerShell, FramesFollowTheConfigureAtTheOutputsScale) {
  Recorder r;
  LayerSurface surface(r, {170, 170, 24, 24});
  r.taken();

  // Nothing is attached before the compositor's first configure: the content waits for it.
  surface.setContent(redDot);
  surface.setScale(2);
  EXPECT_TRUE(r.taken().empty());
  surface.configure(3, 0, 0);
  EXPECT_EQ(r.taken(), std::vector<std::string>{"ack_configure 3"} + frame(170, 170, 2));
  // Drawn at the scale, the point at 10, 10 covers pixels 20-21; the rest is cleared.
  EXPECT_EQ(r.pixel(20, 20), 0xffff0000u);
  EXPECT_EQ(r.pixel(21, 21), 0xffff0000u);
  EXPECT_EQ(r.pixel(22, 22), 0u);
  EXPECT_EQ(r.pixel(0, 0), 0u);

  // A new entry, a new scale, and a configure with a size of the compositor's: one frame each.
  surface.setContent(redDot);
  EXPECT_EQ(r.taken(), frame(170, 170, 2));
  surface.setScale(1);
  EXPECT_EQ(r.taken(), frame(170, 170, 1));
  EXPECT_EQ(r.pixel(10, 10), 0xffff0000u);
  EXPECT_EQ(r.pixel(11, 11), 0u);
  surface.configure(4, 200, 0);
  EXPECT_EQ(r.taken(), std::vector<std::string>{"ack_configure 4"} + frame(200, 170, 1));

  // An unchanged or senseless scale draws nothing.
  surface.setScale(1);
  surface.setScale(0);
  EXPECT_TRUE(r.taken().empty());
}

}  // namespace
}  // namespace tidemark::widget::LayerShell
