// One placed widget on the desktop: an X11 window at the widget's size that sits on the desktop
// like a widget (no taskbar or pager entry, below every window, on every workspace, never taking
// the keyboard focus), with truly rounded corners, and that shows the entries its EntryFollower
// tells of, hands a clicked link to the desktop, moves when dragged and tells its host of a
// right click.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/tidemark-widget/live/EntryFollower.hpp"
#include "apps/tidemark-widget/live/WidgetSurface.hpp"
#include "apps/tidemark-widget/live/x11/X11Desktop.hpp"
#include "ui/Dump.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "widget/TimelineProvider.hpp"
#include "widget/WidgetPlacement.hpp"

namespace tidemark::cli {

class WidgetWindow : public WidgetSurface {
 public:
  // What the window tells its host.
  struct Events {
    std::function<void(WidgetWindow&, widget::WidgetPlacement::Point)> moved;  // after a drag
    std::function<void(WidgetWindow&, int rootX, int rootY)> menu;             // a right click
  };

  WidgetWindow(X11Desktop& desktop, widget::WidgetFamily family,
               widget::ConfigureTidemarkWidget configuration, widget::WidgetPlacement::Point at,
               Events events);
  ~WidgetWindow() override;
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  widget::WidgetFamily family() const override { return family_; }
  const widget::ConfigureTidemarkWidget& configuration() const override {
    return follower_.configuration();
  }
  bool shown() const override { return mapped_; }

  void show() override;
  // Unmaps it: it keeps its place for show().
  bool hide() override;
  void configure(widget::ConfigureTidemarkWidget configuration) override;
  void reloadTimeline() override { follower_.reloadTimeline(); }

 private:
  // Handles an event of this window.
  void handle(XEvent& event);
  // Takes the desktop's compositor as it now is: see-through corners while one runs, the shape
  // cut out of the window while none does.
  void followCompositor(bool composited);
  void createWindow(widget::WidgetPlacement::Point at);
  void setDesktopHints();
  void cutCorners();
  void uncutCorners();
  void show(const widget::SnapshotEntry& entry);
  void paint();
  void press(const XButtonEvent& e);
  void motion(const XMotionEvent& e);
  void release(const XButtonEvent& e);
  void openLink(double x, double y);

  X11Desktop& desktop_;
  widget::WidgetFamily family_;
  Events events_;
  double scale_;
  bool argb_ = false;   // the window has an alpha visual (whenever the server offers one)
  bool alpha_ = false;  // and a compositor shows it: the corners are painted transparent
  int width_ = 0, height_ = 0;
  ::Window window_ = 0;
  Colormap colormap_ = 0;
  bool mapped_ = false;
  ui::PangoMeasurer measurer_;

  std::optional<ui::Box> box_;
  std::vector<ui::LinkRegion> links_;

  // A press of the first button: where it began, and whether it became a drag.
  struct Press {
    int rootX, rootY;
    widget::WidgetPlacement::Point origin;
    bool dragging = false;
  };
  std::optional<Press> press_;

  // Last: its worker ends before the window goes.
  EntryFollower follower_;
};

}  // namespace tidemark::cli
