#include "widget/LayerShell.hpp"

#include <algorithm>
#include <cmath>

namespace tidemark::widget::LayerShell {

std::optional<WidgetPlacement::Rect> logicalArea(const OutputFacts& output) {
  if (output.logicalWidth > 0 && output.logicalHeight > 0)
    return WidgetPlacement::Rect{0, 0, output.logicalWidth, output.logicalHeight};
  if (output.modeWidth <= 0 || output.modeHeight <= 0) return std::nullopt;
  const bool turned = output.transform % 2 == 1;
  const int scale = std::max(output.scale, 1);
  const int width = turned ? output.modeHeight : output.modeWidth;
  const int height = turned ? output.modeWidth : output.modeHeight;
  return WidgetPlacement::Rect{0, 0, width / scale, height / scale};
}

LayerPlacement placementFor(WidgetPlacement::Point at, WidgetPlacement::Rect size,
                            WidgetPlacement::Rect area) {
  return {uint32_t(size.width), uint32_t(size.height), at.y - area.y,
          area.x + area.width - (at.x + size.width)};
}

WidgetPlacement::Point cornerOf(const LayerPlacement& placement, WidgetPlacement::Rect area) {
  return {area.x + area.width - placement.right - int(placement.width), area.y + placement.top};
}

void placeOnBottom(LayerSurfaceRequests& requests, const LayerPlacement& placement) {
  requests.getLayerSurface(bottomLayer, surfaceNamespace);
  requests.setSize(placement.width, placement.height);
  requests.setAnchor(anchorTop | anchorRight);
  // 0: kept out of the panels' exclusive zones, claiming none of its own.
  requests.setExclusiveZone(0);
  requests.setMargin(placement.top, placement.right, 0, 0);
  requests.setKeyboardInteractivity(noKeyboard);
  requests.commit();
}

void configured(LayerSurfaceRequests& requests, uint32_t serial) {
  requests.ackConfigure(serial);
}

Drag::Drag(const LayerPlacement& from, WidgetPlacement::Rect area, double x, double y)
    : from_(from), placement_(from), area_(area), pressX_(x), pressY_(y) {}

std::optional<LayerPlacement> Drag::moved(double x, double y) {
  return away(x - pressX_, y - pressY_);
}

std::optional<LayerPlacement> Drag::movedBy(double dx, double dy) {
  dx_ += dx, dy_ += dy;
  return away(dx_, dy_);
}

std::optional<LayerPlacement> Drag::away(double dx, double dy) {
  if (!dragging_ && std::abs(dx) < threshold && std::abs(dy) < threshold) return std::nullopt;
  dragging_ = true;
  const int top = from_.top + int(std::lround(dy));
  const int right = from_.right - int(std::lround(dx));
  placement_.top = std::clamp(top, 0, std::max(0, area_.height - int(placement_.height)));
  placement_.right = std::clamp(right, 0, std::max(0, area_.width - int(placement_.width)));
  return placement_;
}

LayerSurface::LayerSurface(LayerSurfaceRequests& requests, const LayerPlacement& placement)
    : requests_(requests),
      placement_(placement),
      width_(placement.width),
      height_(placement.height) {
  placeOnBottom(requests_, placement);
}

void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height) {
  LayerShell::configured(requests_, serial);
  if (width) width_ = width;
  if (height) height_ = height;
  configured_ = true;
  // Every configure is answered with a frame: the compositor shows the surface only once a
  // buffer follows the acknowledgement.
  present();
}

void LayerSurface::setScale(int32_t scale) {
  if (scale < 1 || scale == scale_) return;
  const int before = bufferScale();
  scale_ = scale;
  if (bufferScale() != before) present();
}

void LayerSurface::setFractionalScale(uint32_t scale120) {
  if (scale120 == 0 || scale120 == scale120_) return;
  scale120_ = scale120;
  present();
}

int LayerSurface::bufferScale() const {
  if (scale120_) return std::max(1, int((scale120_ + 119) / 120));
  return scale_;
}

void LayerSurface::setContent(Painter painter) {
  painter_ = std::move(painter);
  present();
}

void LayerSurface::moveTo(int32_t top, int32_t right) {
  if (top == placement_.top && right == placement_.right) return;
  placement_.top = top;
  placement_.right = right;
  requests_.setMargin(top, right, 0, 0);
  requests_.commit();
}

void LayerSurface::released(uint32_t id) {
  for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
    if (it->id != id) continue;
    it->held = false;
    // Two are enough to draw while the compositor holds one; a third was made only because
    // both were held at once.
    if (buffers_.size() > 2) {
      requests_.destroyBuffer(id);
      buffers_.erase(it);
    }
    return;
  }
}

void LayerSurface::frameDone() {
  framePending_ = false;
  if (dirty_) present();
}

void LayerSurface::present() {
  if (!configured_ || !painter_ || !width_ || !height_) return;
  if (framePending_) {
    dirty_ = true;
    return;
  }
  dirty_ = false;
  draw();
}

LayerSurface::Slot* LayerSurface::freeBuffer(int width, int height, int stride) {
  for (Slot& b : buffers_)
    if (!b.held && b.width == width && b.height == height) return &b;
  // A free buffer of another size is of no more use.
  std::erase_if(buffers_, [&](const Slot& b) {
    if (b.held) return false;
    requests_.destroyBuffer(b.id);
    return true;
  });
  const auto made = requests_.createBuffer(uint32_t(width), uint32_t(height), uint32_t(stride));
  if (!made) return nullptr;
  buffers_.push_back({made->id, width, height, stride, made->pixels, false});
  return &buffers_.back();
}

void LayerSurface::draw() {
  const int scale = bufferScale();
  const int pixelsWide = int(width_) * scale, pixelsHigh = int(height_) * scale;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixelsWide);
  Slot* buffer = freeBuffer(pixelsWide, pixelsHigh, stride);
  if (!buffer) return;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      buffer->pixels, CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh, stride);
  cairo_t* cr = cairo_create(surface);
  // A buffer holds an earlier frame (or whatever the pool had): cleared, the corners outside
  // the widget's rounded container stay see-through.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale, scale);
  painter_(cr, scale);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (scale120_) {
    // The viewport gives the surface its size in points; the buffer's scale stays 1.
    requests_.setBufferScale(1);
    requests_.setViewportDestination(int32_t(width_), int32_t(height_));
  } else {
    requests_.setBufferScale(scale);
  }
  requests_.attach(buffer->id);
  buffer->held = true;
  requests_.damageBuffer(0, 0, pixelsWide, pixelsHigh);
  requests_.requestFrame();
  framePending_ = true;
  requests_.commit();
}

}  // namespace tidemark::widget::LayerShell
