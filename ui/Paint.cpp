#include "ui/Paint.hpp"

#include <cairo-svg.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/PangoText.hpp"
#include "ui/Symbols.hpp"

namespace tidemark::ui {

namespace {

void setSource(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// One corner of a continuous rounded rectangle: the corner point, the direction travelled into
// it and the direction out of it; the control points are in units of the radius.
void corner(cairo_t* cr, double cx, double cy, double inX, double inY, double outX, double outY,
            double r) {
  const auto at = [&](double along, double across, double& px, double& py) {
    px = cx - inX * along * r + outX * across * r;
    py = cy - inY * along * r + outY * across * r;
  };
  static constexpr double curves[3][6] = {
      {1.08849, 0, 0.86840, 0.02579, 0.66658, 0.06320},
      {0.37374, 0.18077, 0.18077, 0.37374, 0.06320, 0.66658},
      {0.02579, 0.86840, 0, 1.08849, 0, 1.52866},
  };
  double x, y;
  at(1.52866, 0, x, y);
  cairo_line_to(cr, x, y);
  for (const auto& c : curves) {
    double x1, y1, x2, y2, x3, y3;
    at(c[0], c[1], x1, y1);
    at(c[2], c[3], x2, y2);
    at(c[4], c[5], x3, y3);
    cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
  }
}

void paintText(const Box& box, cairo_t* cr, PangoContext* context) {
  TextRequest request{box.text,      box.style,     box.fontSize,
                      box.wrapWidth, box.lineLimit, box.alignment};
  PangoLayout* layout = pango::newLayout(context, request, box.fontFamily);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  setSource(cr, *box.color);
  cairo_move_to(cr, box.frame.x - static_cast<double>(logical.x) / PANGO_SCALE,
                box.frame.y - static_cast<double>(logical.y) / PANGO_SCALE);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void paintShape(const Box& box, cairo_t* cr) {
  const Rect& f = box.frame;
  switch (box.shape) {
    case ShapeKind::rectangle:
      cairo_rectangle(cr, f.x, f.y, f.width, f.height);
      break;
    case ShapeKind::roundedRectangle:
      continuousRoundedRectangle(cr, f.x, f.y, f.width, f.height, box.cornerRadius);
      break;
    case ShapeKind::circle: {
      const double r = std::min(f.width, f.height) / 2;
      cairo_new_sub_path(cr);
      cairo_arc(cr, f.x + f.width / 2, f.y + f.height / 2, r, 0, 2 * M_PI);
      break;
    }
  }
  setSource(cr, *box.color);
  cairo_fill(cr);
}

void paintPath(const Box& box, cairo_t* cr) {
  if (box.points.size() < 2) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, box.points.front().x, box.points.front().y);
  for (size_t i = 1; i < box.points.size(); ++i)
    cairo_line_to(cr, box.points[i].x, box.points[i].y);
  cairo_set_line_width(cr, box.stroke.width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, box.stroke.dash.empty() ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, box.stroke.dash.data(), static_cast<int>(box.stroke.dash.size()), 0);
  setSource(cr, *box.color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void paintBox(const Box& box, cairo_t* cr, PangoContext* context) {
  switch (box.kind) {
    case Kind::text:
      paintText(box, cr, context);
      break;
    case Kind::shape:
      paintShape(box, cr);
      break;
    case Kind::divider:
      cairo_rectangle(cr, box.frame.x, box.frame.y, box.frame.width, box.frame.height);
      setSource(cr, *box.color);
      cairo_fill(cr);
      break;
    case Kind::symbol:
      drawSymbol(cr, box.text, box.frame.x, box.frame.y, box.frame.width, box.frame.height,
                 *box.color);
      break;
    case Kind::path:
      paintPath(box, cr);
      break;
    default:
      break;
  }
  for (const Box& child : box.children) paintBox(child, cr, context);
}

std::string cairoError(cairo_status_t status) {
  return cairo_status_to_string(status);
}

}  // namespace

void continuousRoundedRectangle(cairo_t* cr, double x, double y, double width, double height,
                                double radius) {
  // The eased corner reaches 1.52866 radii along each edge; a radius too large for the
  // rectangle shrinks to fit.
  const double r = std::max(0.0, std::min(radius, std::min(width, height) / 2 / 1.52866));
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + 1.52866 * r, y);
  corner(cr, x + width, y, 1, 0, 0, 1, r);
  corner(cr, x + width, y + height, 0, 1, -1, 0, r);
  corner(cr, x, y + height, -1, 0, 0, -1, r);
  corner(cr, x, y, 0, -1, 1, 0, r);
  cairo_close_path(cr);
}

void paint(const Box& root, cairo_t* cr) {
  PangoContext* context = pango::newContext();
  pango_cairo_update_context(cr, context);
  paintBox(root, cr, context);
  g_object_unref(context);
}

Rgba Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  uint32_t argb;
  std::copy_n(&data[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4], 4,
              reinterpret_cast<uint8_t*>(&argb));
  const double a = ((argb >> 24) & 0xff) / 255.0;
  if (a == 0) return {0, 0, 0, 0};
  const auto channel = [&](int shift) { return ((argb >> shift) & 0xff) / 255.0 / a; };
  return {channel(16), channel(8), channel(0), a};
}

Image rasterize(const Box& root, Size canvas, double scale) {
  Image image;
  image.width = static_cast<int>(std::ceil(canvas.width * scale));
  image.height = static_cast<int>(std::ceil(canvas.height * scale));
  image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
  // Cairo paints straight into the image's own pixels.
  image.data.assign(static_cast<size_t>(image.stride) * image.height, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      image.data.data(), CAIRO_FORMAT_ARGB32, image.width, image.height, image.stride);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paint(root, cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return image;
}

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

cairo_status_t appendSvg(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Un-premultiplies one row of Cairo's native-endian ARGB into RGBA bytes.
void toRgba(const uint8_t* row, int width, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(width) * 4);
  for (int x = 0; x < width; ++x) {
    uint32_t argb;
    std::memcpy(&argb, row + static_cast<size_t>(x) * 4, 4);
    const uint32_t a = argb >> 24;
    uint8_t* p = &out[static_cast<size_t>(x) * 4];
    if (a == 255 || a == 0) {  // most of a widget: nothing to divide
      p[0] = static_cast<uint8_t>(argb >> 16);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb);
      p[3] = static_cast<uint8_t>(a);
      continue;
    }
    const auto channel = [&](int shift) {
      const uint32_t v = (argb >> shift) & 0xff;
      return static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    };
    p[0] = channel(16);
    p[1] = channel(8);
    p[2] = channel(0);
    p[3] = static_cast<uint8_t>(a);
  }
}

std::expected<void, std::string> writeBytes(const std::filesystem::path& path,
                                            std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int error = errno;
  if (std::fclose(file) != 0 || !written)
    return std::unexpected(std::string(std::strerror(written ? errno : error)));
  return {};
}

}  // namespace

std::expected<std::string, std::string> pngBytes(const Image& image) {
  std::string bytes;
  PngWriter out;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png) out.info = png_create_info_struct(out.png);
  if (!out.png || !out.info) return std::unexpected(std::string("out of memory"));
  if (setjmp(png_jmpbuf(out.png))) return std::unexpected(std::string("cannot encode the image"));
  png_set_write_fn(out.png, &bytes, appendPng, nullptr);
  // A widget is mostly flat colour: fast compression with the "sub" filter makes a small file
  // in a fraction of the default effort.
  png_set_compression_level(out.png, 2);
  png_set_filter(out.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(out.png, out.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(out.png, out.info);
  std::vector<uint8_t> row;
  for (int y = 0; y < image.height; ++y) {
    toRgba(&image.data[static_cast<size_t>(y) * image.stride], image.width, row);
    png_write_row(out.png, row.data());
  }
  png_write_end(out.png, nullptr);
  return bytes;
}

std::expected<std::string, std::string> svgBytes(const Box& root, Size canvas) {
  std::string bytes;
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(appendSvg, &bytes, canvas.width, canvas.height);
  cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(surface);
    paint(root, cr);
    status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  }
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(cairoError(status));
  return bytes;
}

std::expected<void, std::string> writePng(const Image& image, const std::filesystem::path& path) {
  auto bytes = pngBytes(image);
  if (!bytes) return std::unexpected(bytes.error());
  return writeBytes(path, *bytes);
}

std::expected<void, std::string> writeSvg(const Box& root, Size canvas,
                                          const std::filesystem::path& path) {
  auto bytes = svgBytes(root, canvas);
  if (!bytes) return std::unexpected(bytes.error());
  return writeBytes(path, *bytes);
}

}  // namespace tidemark::ui
