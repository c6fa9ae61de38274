// One placed widget on the desktop: an undecorated window at the widget's size that follows
// its timeline. It asks the provider for a timeline off the main thread, shows the entry whose
// date has come, switches at each entry's date, asks again at the end (the `atEnd` policy) or
// when told to (a new document, a new configuration, a change of the system's appearance), and
// hands a clicked link to the desktop.
#pragma once

#include <gtkmm.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ui/Dump.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "widget/TimelineProvider.hpp"

namespace tidemark::cli {

class WidgetWindow : public Gtk::Window {
 public:
  WidgetWindow(widget::WidgetFamily family, widget::ConfigureTidemarkWidget configuration);
  ~WidgetWindow() override;

  widget::WidgetFamily family() const { return family_; }
  // Sets a new configuration and asks for a timeline with it.
  void configure(widget::ConfigureTidemarkWidget configuration);
  // Asks the provider for a new timeline; a request made while one runs is made again after it.
  void reloadTimeline();

 private:
  void startRequest();
  void onTimelineReady();
  void showCurrentEntry();
  void schedule();
  void onDraw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  void onClick(int presses, double x, double y);

  widget::WidgetFamily family_;
  widget::ConfigureTidemarkWidget configuration_;
  ui::PangoMeasurer measurer_;
  Gtk::WindowHandle handle_;
  Gtk::DrawingArea area_;

  std::optional<widget::Timeline> timeline_;
  std::optional<widget::SnapshotEntry> shown_;
  std::optional<ui::Box> box_;
  std::vector<ui::LinkRegion> links_;
  sigc::connection timer_;

  // The request running on the worker thread, and its answer.
  Glib::Dispatcher ready_;
  std::thread worker_;
  std::mutex answerLock_;
  std::optional<widget::Timeline> answer_;
  bool requesting_ = false;
  bool requestAgain_ = false;
};

}  // namespace tidemark::cli
