// The live widget on an X11 display (also through XWayland): each size a plain window on the
// desktop (WidgetWindow), placed in the root window's pixels, and one right-click menu at a time
// (ContextMenu), as a pointer grab allows no more. Main thread only.
#pragma once

#include <memory>

#include "apps/tidemark-widget/live/WidgetOutput.hpp"
#include "apps/tidemark-widget/live/x11/ContextMenu.hpp"
#include "apps/tidemark-widget/live/x11/X11Desktop.hpp"

namespace tidemark::cli {

class X11Output : public WidgetOutput {
 public:
  // The display DISPLAY names; none when it cannot be opened.
  static std::unique_ptr<X11Output> open();
  explicit X11Output(std::unique_ptr<X11Desktop> desktop) : desktop_(std::move(desktop)) {}

  // Xlib ends the process when the connection is lost: `lost` is never told.
  void start(std::function<void()> lost) override;
  std::unique_ptr<WidgetSurface> create(widget::WidgetFamily family,
                                        widget::ConfigureTidemarkWidget configuration,
                                        widget::WidgetPlacement::Point at, Events events) override;
  void flush() override;

 protected:
  Placing placing() override;

 private:
  std::unique_ptr<X11Desktop> desktop_;
  std::unique_ptr<ContextMenu> menu_;  // the last menu opened: a new one replaces it
};

}  // namespace tidemark::cli
