// One placed widget on a Wayland compositor with the layer-shell protocol: a surface on the
// bottom layer (over the wallpaper, below every window, on every workspace, in no task list,
// never taking the keyboard), at the widget's size in points, drawn at its output's scale,
// showing the entries its EntryFollower tells of. A click on a link hands it to the desktop; a
// press-and-drag moves it (by its margins, as a layer surface cannot be moved by the pointer) and
// tells the host where it was left; a right click asks the host for the menu, shown as a pop-up of
// the surface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/tidemark-widget/live/EntryFollower.hpp"
#include "apps/tidemark-widget/live/MenuLayout.hpp"
#include "apps/tidemark-widget/live/WidgetSurface.hpp"
#include "apps/tidemark-widget/live/wayland/WaylandLayerSurface.hpp"
#include "ui/Dump.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "widget/LayerShell.hpp"

struct wl_display;

namespace tidemark::cli {

class LayerWidget : public WidgetSurface {
 public:
  // What the surface tells its host.
  struct Events {
    // After a drag: the widget's top-left corner on the output, in points.
    std::function<void(LayerWidget&, widget::WidgetPlacement::Point)> moved;
    std::function<void(LayerWidget&, double x, double y)> menu;  // a right click, in its points
  };

  LayerWidget(wl_display* display, widget::WidgetFamily family,
              widget::ConfigureTidemarkWidget configuration,
              const widget::LayerShell::LayerPlacement& placement,
              widget::WidgetPlacement::Rect outputArea, Events events);
  LayerWidget(const LayerWidget&) = delete;
  LayerWidget& operator=(const LayerWidget&) = delete;

  widget::WidgetFamily family() const override { return family_; }
  const widget::ConfigureTidemarkWidget& configuration() const override {
    return follower_.configuration();
  }
  // Whether the compositor still shows it (it may close a layer surface, as on an output's end).
  bool shown() const override { return !closed_; }
  // A layer surface shows from its start: nothing to do.
  void show() override {}
  // A layer surface is unmapped only by its end: the host lets it go.
  bool hide() override { return false; }
  void configure(widget::ConfigureTidemarkWidget configuration) override {
    follower_.configure(std::move(configuration));
  }
  void reloadTimeline() override { follower_.reloadTimeline(); }
  // Shows `items` as a pop-up menu beside x, y (in the surface's points); `chosen` hears of the
  // item chosen. A click elsewhere or Escape closes it.
  void openMenu(std::vector<MenuItem> items, ui::ColorScheme scheme, double x, double y,
                std::function<void(int action)> chosen);

 private:
  LayerSurfaceEvents surfaceEvents();
  void show(const widget::SnapshotEntry& entry);
  void paint(cairo_t* cr, int scale);
  void press(double x, double y);
  void motion(double x, double y);
  void relativeMotion(double dx, double dy);
  void release(double x, double y);

  widget::WidgetFamily family_;
  widget::WidgetPlacement::Rect area_;
  Events events_;
  ui::PangoMeasurer measurer_;
  std::optional<widget::SnapshotEntry> entry_;
  std::optional<ui::Box> box_;
  int laidOutAt_ = 0;  // the scale box_ was laid out for
  std::vector<ui::LinkRegion> links_;
  bool closed_ = false;
  std::optional<widget::LayerShell::Drag> drag_;
  std::optional<MenuLayout> menu_;
  std::unique_ptr<WaylandLayer> requests_;
  std::optional<widget::LayerShell::LayerSurface> surface_;
  // Last: its worker ends before the surface goes.
  EntryFollower follower_;
};

}  // namespace tidemark::cli
