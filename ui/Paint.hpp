// Painting a laid-out tree with Cairo: onto any Cairo context (a window's, say), into an
// image at a scale of pixels per point, to a PNG file or to an SVG file. Texts are drawn with
// the Pango settings they were measured with; shapes, dividers and symbols as vector paths.
// Painting reads the tree only; each thread paints with its own Cairo context.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/Color.hpp"
#include "ui/Layout.hpp"

namespace tidemark::ui {

// Paints `root` in points onto `cr`, whose transformation the caller sets.
void paint(const Box& root, cairo_t* cr);

// The path of a rounded rectangle with continuous corners (the curvature eases into the
// straight edges instead of meeting a circular arc at a corner).
void continuousRoundedRectangle(cairo_t* cr, double x, double y, double width, double height,
                                double radius);

// An image in premultiplied ARGB, as Cairo makes it.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> data;

  // The pixel at (x, y), un-premultiplied.
  Rgba pixel(int x, int y) const;
};

// The canvas of `canvas` points at `scale` pixels per point, painted with `root`; outside what
// `root` paints it stays transparent.
Image rasterize(const Box& root, Size canvas, double scale = 2);

// The image as the bytes of a PNG file, the tree as an SVG document: for a caller that writes
// the file itself (replacing it atomically, say).
std::expected<std::string, std::string> pngBytes(const Image& image);
std::expected<std::string, std::string> svgBytes(const Box& root, Size canvas);

std::expected<void, std::string> writePng(const Image& image, const std::filesystem::path& path);
std::expected<void, std::string> writeSvg(const Box& root, Size canvas,
                                          const std::filesystem::path& path);

}  // namespace tidemark::ui
