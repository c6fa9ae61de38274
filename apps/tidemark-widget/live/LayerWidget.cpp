#include "apps/tidemark-widget/live/LayerWidget.hpp"

#include "apps/tidemark-widget/live/WaylandLayerSurface.hpp"
#include "apps/tidemark-widget/live/WidgetWindow.hpp"
#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Layouts.hpp"

namespace tidemark::cli {

LayerWidget::LayerWidget(wl_display* display, widget::WidgetFamily family,
                         widget::ConfigureTidemarkWidget configuration,
                         const widget::LayerShell::LayerPlacement& placement)
    : family_(family),
      measurer_(widget::widgetFonts()),
      requests_(
          waylandLayerSurface(display, {[this](uint32_t serial, uint32_t width, uint32_t height) {
                                          surface_->configure(serial, width, height);
                                        },
                                        [this](int32_t scale) {
                                          // Laid out again first: the layout snaps to the new
                                          // scale's pixels.
                                          if (scale == surface_->scale() || scale < 1) return;
                                          layOut(scale);
                                          surface_->setScale(scale);
                                        },
                                        [this](double x, double y) {
                                          if (const auto url = ui::linkAt(links_, x, y))
                                            openWithDesktop(*url);
                                        },
                                        [this] { closed_ = true; }})),
      follower_(family, std::move(configuration),
                [this](const widget::SnapshotEntry& entry) { show(entry); }) {
  surface_.emplace(*requests_, placement);
}

void LayerWidget::show(const widget::SnapshotEntry& entry) {
  entry_ = entry;
  layOut(surface_->scale());
  surface_->setContent([this](cairo_t* cr) { ui::paint(*box_, cr); });
}

void LayerWidget::layOut(int32_t scale) {
  if (!entry_) return;
  box_ = widget::layoutWidget(*entry_, family_, measurer_, scale);
  links_ = ui::linkRegions(*box_);
}

}  // namespace tidemark::cli
