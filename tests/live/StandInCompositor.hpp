// A stand-in for a Wayland compositor with the layer-shell protocol, built on libwayland-server,
// for the live widget's tests and its benchmark (no such compositor runs here). It offers
// wl_compositor, wl_shm (libwayland-server's own), a seat with a pointer and a keyboard, an output
// of 2560 × 1440 pixels at scale 2, zwlr_layer_shell_v1 and xdg_wm_base (for the menu's pop-up),
// and on demand xdg-output, fractional scale and the viewporter. It records what the widget asks
// for, configures each surface on its first commit and puts it on the output, answers frame
// callbacks at once, and holds the buffer a surface shows until the next one comes (checking
// that it is not drawn into meanwhile); the frames are read from their shared memory. It runs on
// a thread of its own, on a socket in the given runtime folder.
#pragma once

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tidemark::testing {

// What the widget asked for and showed.
struct Seen {
  std::vector<std::string> requests;
  // The frames committed on the layer surfaces: buffer size, scale, the viewport's destination
  // (0 without one), and the alpha at the centre and at the corner; and on the menu's pop-up.
  struct Frame {
    int32_t width, height, scale, viewportWidth;
    uint8_t centreAlpha, cornerAlpha;
  };
  std::vector<Frame> frames, popupFrames;
  int layersShown = 0;  // the layer surfaces that have shown a frame
  bool heldBufferChanged = false;
  bool popupOpen = false;

  bool asked(const std::string& request) const {
    return std::find(requests.begin(), requests.end(), request) != requests.end();
  }
};

// What the stand-in offers beyond the core.
struct Offers {
  bool xdgOutput = false;           // a logical size of 1920 × 1200 points
  uint32_t fractionalScale120 = 0;  // with the viewporter
};

class StandInCompositor {
 public:
  explicit StandInCompositor(const std::filesystem::path& runtime, Offers offers = {});
  ~StandInCompositor();
  StandInCompositor(const StandInCompositor&) = delete;
  StandInCompositor& operator=(const StandInCompositor&) = delete;

  // The socket's name (for WAYLAND_DISPLAY); none when it could not be made.
  const char* socket() const;
  Seen seen();

  // The pointer enters the last layer surface made (or the pop-up) at x, y (in its points).
  void enter(bool popup, double x, double y);
  void motion(double x, double y);
  void button(uint32_t button, bool pressed);
  void click(uint32_t button = BTN_LEFT);
  // The pointer enters the last layer surface at x, y and clicks the first button.
  void click(double x, double y);
  // A key (linux/input-event-codes.h) pressed and let go on the keyboard.
  void key(uint32_t key);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace tidemark::testing
