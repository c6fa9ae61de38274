#include "tests/live/Screenshot.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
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

void paintRoot(const std::string& display, uint32_t rgb) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return;
  const Window root = DefaultRootWindow(x);
  XSetWindowBackground(x, root, rgb);
  XClearWindow(x, root);
  // Compositors paint the desktop from the pixmap that _XROOTPMAP_ID names: one of the colour,
  // kept after this connection closes.
  const int screen = DefaultScreen(x);
  Pixmap tile = XCreatePixmap(x, root, 1, 1, unsigned(DefaultDepth(x, screen)));
  GC gc = XCreateGC(x, tile, 0, nullptr);
  XSetForeground(x, gc, rgb);
  XFillRectangle(x, tile, gc, 0, 0, 1, 1);
  XFreeGC(x, gc);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
    XChangeProperty(x, root, XInternAtom(x, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&tile), 1);
  XSetCloseDownMode(x, RetainPermanent);
  XCloseDisplay(x);
}

void keep(const Screenshot& shot, const std::string& name) {
  const char* folder = std::getenv("TIDEMARK_SCREENSHOTS");
  if (!folder || !*folder || shot.pixels.empty()) return;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, shot.width, shot.height);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < shot.height; ++row)
    for (int col = 0; col < shot.width; ++col)
      reinterpret_cast<uint32_t*>(data + row * stride)[col] = shot.at(col, row);
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, (std::string(folder) + "/" + name + ".png").c_str());
  cairo_surface_destroy(surface);
}

}  // namespace tidemark::testing
