#include "widget/LayerShell.hpp"

namespace tidemark::widget::LayerShell {

LayerPlacement placementFor(WidgetPlacement::Point at, WidgetPlacement::Rect size,
                            WidgetPlacement::Rect area) {
  return {uint32_t(size.width), uint32_t(size.height), at.y - area.y,
          area.x + area.width - (at.x + size.width)};
}

void placeOnBackground(LayerSurfaceRequests& requests, const LayerPlacement& placement) {
  requests.getLayerSurface(backgroundLayer, surfaceNamespace);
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

LayerSurface::LayerSurface(LayerSurfaceRequests& requests, const LayerPlacement& placement)
    : requests_(requests), width_(placement.width), height_(placement.height) {
  placeOnBackground(requests_, placement);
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
  scale_ = scale;
  present();
}

void LayerSurface::setContent(Painter painter) {
  painter_ = std::move(painter);
  present();
}

void LayerSurface::present() {
  if (!configured_ || !painter_ || !width_ || !height_) return;
  const int pixelsWide = int(width_) * scale_, pixelsHigh = int(height_) * scale_;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixelsWide);
  unsigned char* pixels =
      requests_.createBuffer(uint32_t(pixelsWide), uint32_t(pixelsHigh), uint32_t(stride));
  if (!pixels) return;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32,
                                                                 pixelsWide, pixelsHigh, stride);
  cairo_t* cr = cairo_create(surface);
  // A fresh buffer holds whatever the pool had: cleared, the corners outside the widget's
  // rounded container stay see-through.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale_, scale_);
  painter_(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  requests_.setBufferScale(scale_);
  requests_.attach();
  requests_.damageBuffer(0, 0, pixelsWide, pixelsHigh);
  requests_.commit();
}

}  // namespace tidemark::widget::LayerShell
