#include "tests/live/Screenshot.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>

namespace tidemark::testing {

uint32_t Screenshot::commonest() const {
  std::map<uint32_t, int> counts;
  for (uint32_t p : pixels) ++counts[p];
  if (counts.empty()) return 0;
  return std::max_element(counts.begin(), counts.end(),
                          [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

bool selectionOwned(const std::string& display, const std::string& name) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const bool owned = XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
  XCloseDisplay(x);
  return owned;
}

Screenshot screenshot(const std::string& display, const Geometry& g) {
  Screenshot shot;
  if (g.width <= 0 || g.height <= 0) return shot;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return shot;
  XImage* image = XGetImage(x, DefaultRootWindow(x), g.x, g.y, unsigned(g.width),
                            unsigned(g.height), AllPlanes, ZPixmap);
  if (image) {
    shot.width = g.width;
    shot.height = g.height;
    for (int row = 0; row < g.height; ++row)
      for (int col = 0; col < g.width; ++col)
        shot.pixels.push_back(uint32_t(XGetPixel(image, col, row)) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return shot;
}

}  // namespace tidemark::testing
