// One size of the live widget on the desktop, as the host sees it whatever the desktop: an X11
// window (x11/WidgetWindow) or a layer surface (wayland/LayerWidget). Each follows its own
// timeline and draws what its EntryFollower tells. Main thread only.
#pragma once

#include <string>

#include "widget/TimelineProvider.hpp"

namespace tidemark::cli {

class WidgetSurface {
 public:
  virtual ~WidgetSurface() = default;

  virtual widget::WidgetFamily family() const = 0;
  virtual const widget::ConfigureTidemarkWidget& configuration() const = 0;
  // Whether the desktop shows it now.
  virtual bool shown() const = 0;
  // Shows it: once it is made, and again after hide().
  virtual void show() = 0;
  // Takes it off the desktop; whether it can be shown again. An X11 window is only unmapped,
  // while a layer surface ends (the protocol unmaps one only by destroying it): the host lets
  // such a surface go.
  [[nodiscard]] virtual bool hide() = 0;
  // Sets a new configuration and asks for a timeline with it.
  virtual void configure(widget::ConfigureTidemarkWidget configuration) = 0;
  // Asks the provider for a new timeline; a request made while one runs is made again after it.
  virtual void reloadTimeline() = 0;
};

// Hands `url` (a clicked link) to whatever the desktop has for its scheme; a failure is told on
// stderr.
void openWithDesktop(const std::string& url);

}  // namespace tidemark::cli
