// Screenshots of a rectangle of an X display, kept apart from the tests because Xlib's macros
// clash with GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tidemark::testing {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of one rectangle of the screen, row by row, as 0xRRGGBB.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The colour that covers the most pixels; 0 for an empty shot.
  uint32_t commonest() const;
  bool operator==(const Screenshot&) const = default;
};

// Whether a client owns the selection `name` (a compositor owns _NET_WM_CM_S0) on `display`.
bool selectionOwned(const std::string& display, const std::string& name);

// The rectangle `g` of the root window of `display`; empty when the display cannot be opened.
Screenshot screenshot(const std::string& display, const Geometry& g);

// Gives the root window of `display` the plain colour `rgb` (0xRRGGBB), a desktop beneath.
void paintRoot(const std::string& display, uint32_t rgb);

// Writes `shot` as `name`.png into the folder $TIDEMARK_SCREENSHOTS names, for a person to look
// at; nothing when it is not set.
void keep(const Screenshot& shot, const std::string& name);

}  // namespace tidemark::testing
