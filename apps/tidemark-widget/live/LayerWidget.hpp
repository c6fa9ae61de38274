// One placed widget on a Wayland compositor with the layer-shell protocol: a surface on the
// background layer (below every window, on every workspace, in no task list, never taking the
// keyboard), at the widget's size in points, drawn at its output's scale, showing the entries
// its EntryFollower tells of; a click on a link hands it to the desktop. It cannot be dragged:
// a layer surface is placed by its margins, not moved by the pointer.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "apps/tidemark-widget/live/EntryFollower.hpp"
#include "ui/Dump.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "widget/LayerShell.hpp"

struct wl_display;

namespace tidemark::cli {

class LayerWidget {
 public:
  LayerWidget(wl_display* display, widget::WidgetFamily family,
              widget::ConfigureTidemarkWidget configuration,
              const widget::LayerShell::LayerPlacement& placement);
  LayerWidget(const LayerWidget&) = delete;
  LayerWidget& operator=(const LayerWidget&) = delete;

  widget::WidgetFamily family() const { return family_; }
  const widget::ConfigureTidemarkWidget& configuration() const { return follower_.configuration(); }
  // Whether the compositor still shows it (it may close a layer surface, as on an output's end).
  bool shown() const { return !closed_; }
  void configure(widget::ConfigureTidemarkWidget configuration) {
    follower_.configure(std::move(configuration));
  }
  void reloadTimeline() { follower_.reloadTimeline(); }

 private:
  void show(const widget::SnapshotEntry& entry);
  void layOut(int32_t scale);

  widget::WidgetFamily family_;
  ui::PangoMeasurer measurer_;
  std::optional<widget::SnapshotEntry> entry_;
  std::optional<ui::Box> box_;
  std::vector<ui::LinkRegion> links_;
  bool closed_ = false;
  std::unique_ptr<widget::LayerShell::LayerSurfaceRequests> requests_;
  std::optional<widget::LayerShell::LayerSurface> surface_;
  // Last: its worker ends before the surface goes.
  EntryFollower follower_;
};

}  // namespace tidemark::cli
