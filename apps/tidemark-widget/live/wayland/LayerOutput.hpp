// The live widget on a Wayland compositor with the layer-shell protocol: each size a surface on
// the bottom layer (LayerWidget), placed in points on the output the compositor tells of first,
// with its right-click menu as its own pop-up. Owns the connection. Main thread only.
#pragma once

#include <glib.h>

#include <memory>

#include "apps/tidemark-widget/live/WidgetOutput.hpp"

struct wl_display;

namespace tidemark::cli {

class LayerOutput : public WidgetOutput {
 public:
  // The compositor WAYLAND_DISPLAY names, when it offers the layer-shell protocol. `found` tells
  // whether a compositor answered at all.
  static std::unique_ptr<LayerOutput> open(bool& found);
  explicit LayerOutput(wl_display* display);
  ~LayerOutput() override;
  LayerOutput(const LayerOutput&) = delete;
  LayerOutput& operator=(const LayerOutput&) = delete;

  void start(std::function<void()> lost) override;
  std::unique_ptr<WidgetSurface> create(widget::WidgetFamily family,
                                        widget::ConfigureTidemarkWidget configuration,
                                        widget::WidgetPlacement::Point at, Events events) override;
  void flush() override;

 protected:
  Placing placing() override;

 private:
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);

  wl_display* display_;
  guint source_ = 0;  // the main loop's watch of the connection
  std::function<void()> lost_;
  widget::WidgetPlacement::Rect area_;  // the output's, as placing() last found it
};

}  // namespace tidemark::cli
