#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "widget/LayerShell.hpp"
#include "widget/Layouts.hpp"

namespace tidemark::widget::LayerShell {
namespace {

// Every request as the compositor would read it: its name and its arguments. It plays the
// compositor's part for buffers too: a buffer attached is held (by `held`) until the test
// releases it, and one that changes while held fails the test.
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
  void commit() override {
    add("wl_surface.commit");
    checkHeld();
  }
  void setBufferScale(int32_t scale) override { add("set_buffer_scale " + std::to_string(scale)); }
  void setViewportDestination(int32_t w, int32_t h) override {
    add("viewport " + std::to_string(w) + " " + std::to_string(h));
  }
  std::optional<Buffer> createBuffer(uint32_t w, uint32_t h, uint32_t stride) override {
    const uint32_t id = ++made;
    add("create_buffer " + std::to_string(id) + " " + std::to_string(w) + " " + std::to_string(h) +
        " " + std::to_string(stride));
    // Shared memory reused from an earlier frame holds old pixels: the widget must clear them.
    buffers[id].assign(size_t(stride) * h, 0xff);
    this->stride = stride;
    return Buffer{id, buffers[id].data()};
  }
  void destroyBuffer(uint32_t id) override {
    add("destroy_buffer " + std::to_string(id));
    EXPECT_FALSE(held.contains(id)) << "destroyed while the compositor holds it: " << id;
    buffers.erase(id);
  }
  void attach(uint32_t id) override {
    add("attach " + std::to_string(id));
    EXPECT_FALSE(held.contains(id)) << "drawn into while the compositor holds it: " << id;
    attached = pending = id;
  }
  void damageBuffer(int32_t x, int32_t y, int32_t w, int32_t h) override {
    add("damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
        " " + std::to_string(h));
  }
  void requestFrame() override { add("frame"); }

  // The last attached buffer's pixel at x, y (ARGB32 in the machine's order).
  uint32_t pixel(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, buffers.at(attached).data() + size_t(y) * stride + size_t(x) * 4, 4);
    return value;
  }
  std::vector<std::string> taken() { return std::exchange(sent, {}); }
  void release(uint32_t id) { held.erase(id); }

  std::map<uint32_t, std::vector<unsigned char>> buffers;
  std::map<uint32_t, std::vector<unsigned char>> held;  // each held buffer as it was committed
  uint32_t stride = 0, made = 0, attached = 0, pending = 0;

 private:
  void add(std::string line) { sent.push_back(std::move(line)); }
  // A commit hands the attached buffer to the compositor; the ones it holds must not change.
  void checkHeld() {
    for (const auto& [id, pixels] : held)
      EXPECT_EQ(buffers.at(id), pixels) << "buffer " << id << " changed while held";
    if (pending) held[pending] = buffers.at(pending);
    pending = 0;
  }
};

TEST(LayerShell, EachSizeGoesOnTheBottomLayerAtItsPlaceWithoutKeyboard) {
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
  placeOnBottom(r, cases[2].placement);
  configured(r, 7);
  EXPECT_EQ(r.sent, (std::vector<std::string>{
                        "get_layer_surface layer=1 namespace=tidemark-widget",
                        "set_size 364 382",
                        "set_anchor 9",  // top | right
                        "set_exclusive_zone 0",
                        "set_margin 412 24 0 0",
                        "set_keyboard_interactivity 0",
                        "wl_surface.commit",
                        "ack_configure 7",
                    }));
}

TEST(LayerShell, TheOutputsSizeInPointsAndPlacesOnItFromItsTopRight) {
  using Rect = WidgetPlacement::Rect;
  const struct {
    OutputFacts output;
    std::optional<Rect> area;
  } outputs[] = {
      {{2560, 1440, 0, 2, 0, 0}, Rect{0, 0, 1280, 720}},
      {{2560, 1440, 1, 2, 0, 0}, Rect{0, 0, 720, 1280}},         // turned a quarter
      {{2880, 1800, 0, 2, 1920, 1200}, Rect{0, 0, 1920, 1200}},  // xdg-output, at 1.5
      {{1920, 1080, 0, 0, 0, 0}, Rect{0, 0, 1920, 1080}},
      {{}, std::nullopt},
  };
  for (const auto& c : outputs)
    EXPECT_EQ(logicalArea(c.output), c.area) << c.output.modeWidth << " " << c.output.transform;

  // A small widget on a 1280 × 720 output, as distances from its top right, and back.
  const Rect area{0, 0, 1280, 720}, size{0, 0, 170, 170};
  const struct {
    WidgetPlacement::Point at;
    LayerPlacement placement;
  } places[] = {
      {{1086, 24}, {170, 170, 24, 24}},  // the first place of the default stack
      {{100, 300}, {170, 170, 300, 1010}},
      {{1200, 600}, {170, 170, 600, -90}},  // partly off the output
  };
  for (const auto& c : places) {
    EXPECT_EQ(placementFor(c.at, size, area), c.placement) << c.at.x;
    EXPECT_EQ(cornerOf(c.placement, area), c.at) << c.at.x;
  }
}

TEST(LayerShell, ADragMovesTheMarginsAndKeepsTheWidgetOnTheOutput) {
  const WidgetPlacement::Rect area{0, 0, 1280, 720};
  Drag drag({170, 170, 24, 24}, area, 100, 100);
  // Within the threshold it is still a click.
  EXPECT_EQ(drag.moved(103, 97), std::nullopt);
  EXPECT_FALSE(drag.dragging());
  // The pointer 40 points left and down of where it pressed: the surface follows it. Each
  // position is from where the surface was at the press, however far it has moved since.
  EXPECT_EQ(drag.moved(60, 140), (LayerPlacement{170, 170, 64, 64}));
  EXPECT_EQ(drag.moved(55, 145), (LayerPlacement{170, 170, 69, 69}));
  EXPECT_EQ(drag.moved(98, 101), (LayerPlacement{170, 170, 25, 26}));
  // Past the output's edges it stops at them.
  EXPECT_EQ(drag.moved(400, -200), (LayerPlacement{170, 170, 0, 0}));
  EXPECT_EQ(drag.moved(-5000, 5000), (LayerPlacement{170, 170, 550, 1110}));

  // The pointer's own motions add up, fractions too: 50 points left and 30 down in 20.
  Drag relative({170, 170, 24, 24}, area, 100, 100);
  EXPECT_EQ(relative.movedBy(-2.5, 1.5), std::nullopt);
  std::optional<LayerPlacement> last;
  for (int i = 1; i < 20; ++i) last = relative.movedBy(-2.5, 1.5);
  EXPECT_EQ(last, (LayerPlacement{170, 170, 54, 74}));

  Recorder r;
  LayerSurface surface(r, {170, 170, 24, 24});
  r.taken();
  surface.moveTo(64, 64);
  surface.moveTo(64, 64);
  EXPECT_EQ(r.taken(), (std::vector<std::string>{"set_margin 64 64 0 0", "wl_surface.commit"}));
}

// Paints an opaque red square of one point at 10, 10 (in points).
void redDot(cairo_t* cr, int) {
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 10, 10, 1, 1);
  cairo_fill(cr);
}

// One frame into a new buffer (`made`) or an old one.
std::vector<std::string> frame(uint32_t id, bool made, int w, int h, int scale) {
  std::vector<std::string> lines;
  if (made)
    lines.push_back("create_buffer " + std::to_string(id) + " " + std::to_string(w * scale) + " " +
                    std::to_string(h * scale) + " " + std::to_string(w * scale * 4));
  for (std::string line :
       {"set_buffer_scale " + std::to_string(scale), "attach " + std::to_string(id),
        "damage_buffer 0 0 " + std::to_string(w * scale) + " " + std::to_string(h * scale),
        std::string("frame"), std::string("wl_surface.commit")})
    lines.push_back(line);
  return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LayerShell, FramesFollowTheConfigureAtTheOutputsScaleAndWaitForTheFrameCallback) {
  Recorder r;
  LayerSurface surface(r, {170, 170, 24, 24});
  r.taken();

  // Nothing is attached before the compositor's first configure: the content waits for it.
  surface.setContent(redDot);
  surface.setScale(2);
  EXPECT_TRUE(r.taken().empty());
  surface.configure(3, 0, 0);
  EXPECT_EQ(r.taken(), std::vector<std::string>{"ack_configure 3"} + frame(1, true, 170, 170, 2));
  // Drawn at the scale, the point at 10, 10 covers pixels 20-21; the rest is cleared.
  EXPECT_EQ(r.pixel(20, 20), 0xffff0000u);
  EXPECT_EQ(r.pixel(21, 21), 0xffff0000u);
  EXPECT_EQ(r.pixel(22, 22), 0u);
  EXPECT_EQ(r.pixel(0, 0), 0u);

  // Changes while the frame callback is pending wait for it, and only the last is drawn.
  surface.setContent(redDot);
  surface.setScale(1);
  EXPECT_TRUE(r.taken().empty());
  surface.frameDone();
  // Buffer 1 is still held: a second one.
  EXPECT_EQ(r.taken(), frame(2, true, 170, 170, 1));
  EXPECT_EQ(r.pixel(10, 10), 0xffff0000u);
  EXPECT_EQ(r.pixel(11, 11), 0u);
  // With nothing new, a frame callback draws nothing.
  surface.frameDone();
  EXPECT_TRUE(r.taken().empty());

  // A configure with a size of the compositor's: buffers of the old size go once released.
  r.release(1);
  surface.released(1);
  surface.configure(4, 200, 0);
  EXPECT_EQ(r.taken(), (std::vector<std::string>{"ack_configure 4", "destroy_buffer 1"} +
                        frame(3, true, 200, 170, 1)));

  // An unchanged or senseless scale draws nothing.
  surface.frameDone();
  surface.setScale(1);
  surface.setScale(0);
  EXPECT_TRUE(r.taken().empty());
}

TEST(LayerShell, AHeldBufferIsNeverDrawnInto) {
  Recorder r;
  LayerSurface surface(r, {170, 170, 24, 24});
  surface.setScale(1);
  surface.setContent(redDot);
  surface.configure(1, 0, 0);
  r.taken();
  // The compositor holds 1; the next frame goes into 2, the one after into 1 once released.
  surface.frameDone();
  surface.setContent(redDot);
  surface.frameDone();
  r.release(1);
  surface.released(1);
  surface.setContent(redDot);
  EXPECT_EQ(r.taken(), frame(2, true, 170, 170, 1) + frame(1, false, 170, 170, 1));
  // Both held: a third, given up once it comes back, as two are enough again.
  surface.frameDone();
  surface.setContent(redDot);
  EXPECT_EQ(r.taken(), frame(3, true, 170, 170, 1));
  r.release(3);
  surface.released(3);
  EXPECT_EQ(r.taken(), std::vector<std::string>{"destroy_buffer 3"});
}

TEST(LayerShell, AFractionalScaleDrawsAtItsCeilingAndShowsThroughTheViewport) {
  const struct {
    uint32_t scale120;
    int pixels;  // of the 170-point widget's buffer
  } cases[] = {{180, 340}, {150, 340}, {120, 170}, {300, 510}};
  for (const auto& c : cases) {
    Recorder r;
    LayerSurface surface(r, {170, 170, 24, 24});
    surface.setContent(redDot);
    surface.setFractionalScale(c.scale120);
    // The output's integer scale no longer counts.
    surface.setScale(3);
    surface.configure(1, 0, 0);
    EXPECT_EQ(surface.bufferScale(), c.pixels / 170) << c.scale120;
    const auto sent = r.taken();
    const std::vector<std::string> tail(sent.end() - 7, sent.end() - 1);
    EXPECT_EQ(tail,
              (std::vector<std::string>{
                  "create_buffer 1 " + std::to_string(c.pixels) + " " + std::to_string(c.pixels) +
                      " " + std::to_string(c.pixels * 4),
                  "set_buffer_scale 1", "viewport 170 170", "attach 1",
                  "damage_buffer 0 0 " + std::to_string(c.pixels) + " " + std::to_string(c.pixels),
                  "frame"}))
        << c.scale120;
    EXPECT_EQ(sent.back(), "wl_surface.commit");
  }
}

}  // namespace
}  // namespace tidemark::widget::LayerShell
