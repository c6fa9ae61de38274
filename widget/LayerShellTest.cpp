#include "widget/LayerShell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tidemark::widget::LayerShell
