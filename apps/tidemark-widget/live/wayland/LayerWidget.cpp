#include "apps/tidemark-widget/live/wayland/LayerWidget.hpp"

#include <cmath>

#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Layouts.hpp"

namespace tidemark::cli {

LayerWidget::LayerWidget(wl_display* display, widget::WidgetFamily family,
                         widget::ConfigureTidemarkWidget configuration,
                         const widget::LayerShell::LayerPlacement& placement,
                         widget::WidgetPlacement::Rect outputArea, Events events)
    : family_(family),
      area_(outputArea),
      events_(std::move(events)),
      measurer_(widget::widgetFonts()),
      requests_(waylandLayerSurface(display, surfaceEvents())),
      follower_(family, std::move(configuration),
                [this](const widget::SnapshotEntry& entry) { show(entry); }) {
  surface_.emplace(*requests_, placement);
}

// The surface's events reach it only once it is placed: the requests are made first, and the
// compositor may tell of a new object at once.
LayerSurfaceEvents LayerWidget::surfaceEvents() {
  LayerSurfaceEvents e;
  e.configure = [this](uint32_t serial, uint32_t width, uint32_t height) {
    if (surface_) surface_->configure(serial, width, height);
  };
  e.scale = [this](int32_t scale) {
    if (surface_) surface_->setScale(scale);
  };
  e.fractionalScale = [this](uint32_t scale120) {
    if (surface_) surface_->setFractionalScale(scale120);
  };
  e.released = [this](uint32_t buffer) {
    if (surface_) surface_->released(buffer);
  };
  e.frameDone = [this] {
    if (surface_) surface_->frameDone();
  };
  e.press = [this](double x, double y) { press(x, y); };
  e.motion = [this](double x, double y) { motion(x, y); };
  e.relativeMotion = [this](double dx, double dy) { relativeMotion(dx, dy); };
  e.release = [this](double x, double y) { release(x, y); };
  e.menu = [this](double x, double y) {
    if (events_.menu && surface_) events_.menu(*this, x, y);
  };
  e.closed = [this] { closed_ = true; };
  return e;
}

void LayerWidget::show(const widget::SnapshotEntry& entry) {
  entry_ = entry;
  box_.reset();
  surface_->setContent([this](cairo_t* cr, int scale) { paint(cr, scale); });
}

// Laid out when drawn: the layout snaps to the pixels of the scale the buffer has.
void LayerWidget::paint(cairo_t* cr, int scale) {
  if (!entry_) return;
  if (!box_ || laidOutAt_ != scale) {
    box_ = widget::layoutWidget(*entry_, family_, measurer_, scale);
    links_ = ui::linkRegions(*box_);
    laidOutAt_ = scale;
  }
  ui::paint(*box_, cr);
}

void LayerWidget::press(double x, double y) {
  drag_.emplace(surface_->placement(), area_, x, y);
}

void LayerWidget::motion(double x, double y) {
  if (!drag_ || requests_->tellsRelativeMotion()) return;
  if (const auto to = drag_->moved(x, y)) surface_->moveTo(to->top, to->right);
}

void LayerWidget::relativeMotion(double dx, double dy) {
  if (!drag_) return;
  if (const auto to = drag_->movedBy(dx, dy)) surface_->moveTo(to->top, to->right);
}

void LayerWidget::release(double x, double y) {
  if (!drag_) return;
  const widget::LayerShell::Drag d = *drag_;
  drag_.reset();
  if (!d.dragging()) {
    if (const auto url = ui::linkAt(links_, x, y)) openWithDesktop(*url);
    return;
  }
  if (events_.moved) events_.moved(*this, widget::LayerShell::cornerOf(d.placement(), area_));
}

void LayerWidget::openMenu(std::vector<MenuItem> items, ui::ColorScheme scheme, double x, double y,
                           std::function<void(int)> chosen) {
  menu_.emplace(std::move(items), scheme);
  menu_->layOut(surface_->bufferScale());
  const ui::Size size = menu_->size();
  PopupEvents events;
  events.motion = [this](double px, double py) {
    if (menu_ && menu_->hover(menu_->itemAt(px, py))) requests_->redrawPopup();
  };
  events.release = [this, chosen = std::move(chosen)](double px, double py) {
    const auto at = menu_ ? menu_->itemAt(px, py) : std::nullopt;
    if (!at) return;
    const int action = menu_->item(*at).action;
    requests_->closePopup();
    menu_.reset();
    if (chosen) chosen(action);
  };
  events.dismissed = [this] { menu_.reset(); };
  requests_->openPopup(
      x, y, int(std::ceil(size.width)), int(std::ceil(size.height)),
      [this](cairo_t* cr, int scale) {
        if (!menu_) return;
        menu_->layOut(scale);
        menu_->paint(cr);
      },
      std::move(events));
}

}  // namespace tidemark::cli
