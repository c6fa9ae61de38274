// One size's timeline, followed: asks the provider for a timeline off the main thread, tells of
// the entry whose date has come and again each minute (dated to that minute, so its times keep
// up), wakes only for those or when the clock is set, asks again at the end (the `atEnd`
// policy) or when told to (a new document, a new configuration, a change of the system's
// appearance). Shared by the X11 windows and the
// Wayland layer surfaces, which only draw what it tells.
#pragma once

#include <glib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "widget/TimelineProvider.hpp"

namespace tidemark::cli {

class EntryFollower {
 public:
  using Show = std::function<void(const widget::SnapshotEntry&)>;

  // Asks for the first timeline at once; `show` hears of each entry that comes to be shown.
  EntryFollower(widget::WidgetFamily family, widget::ConfigureTidemarkWidget configuration,
                Show show);
  ~EntryFollower();
  EntryFollower(const EntryFollower&) = delete;
  EntryFollower& operator=(const EntryFollower&) = delete;

  const widget::ConfigureTidemarkWidget& configuration() const { return configuration_; }
  // The entry shown last, if any.
  const std::optional<widget::SnapshotEntry>& shown() const { return shown_; }
  // Sets a new configuration and asks for a timeline with it.
  void configure(widget::ConfigureTidemarkWidget configuration);
  // Asks the provider for a new timeline; a request made while one runs is made again after it.
  void reloadTimeline();

 private:
  void startRequest();
  static gboolean onTimelineReady(gpointer self);
  void showCurrentEntry();
  void schedule();
  static gboolean onTimer(gint fd, GIOCondition, gpointer self);

  widget::WidgetFamily family_;
  widget::ConfigureTidemarkWidget configuration_;
  Show show_;
  std::optional<widget::Timeline> timeline_;
  std::optional<widget::SnapshotEntry> shown_;
  int timer_ = -1;  // a timerfd on the wall clock, at the next wake-up
  guint timerSource_ = 0;

  // The request running on the worker thread, and its answer.
  std::thread worker_;
  std::mutex answerLock_;
  std::optional<widget::Timeline> answer_;
  guint readySource_ = 0;  // the main loop's call that takes the answer, while it waits
  bool requesting_ = false;
  bool requestAgain_ = false;
};

}  // namespace tidemark::cli
