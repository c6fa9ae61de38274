#include "apps/tidemark-widget/live/EntryFollower.hpp"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "apps/cli/Cli.hpp"
#include "widget/TimelineSchedule.hpp"

namespace tidemark::cli {

EntryFollower::EntryFollower(widget::WidgetFamily family,
                             widget::ConfigureTidemarkWidget configuration, Show show)
    : family_(family), configuration_(std::move(configuration)), show_(std::move(show)) {
  timer_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_ >= 0) timerSource_ = g_unix_fd_add(timer_, G_IO_IN, &EntryFollower::onTimer, this);
  reloadTimeline();
}

EntryFollower::~EntryFollower() {
  if (worker_.joinable()) worker_.join();
  // The worker's answer may wait in the main loop still: its call must not reach a follower
  // that is gone. The worker has ended, so no new one can be added.
  {
    std::lock_guard lock(answerLock_);
    if (readySource_) g_source_remove(readySource_);
    readySource_ = 0;
  }
  if (timerSource_) g_source_remove(timerSource_);
  if (timer_ >= 0) close(timer_);
}

void EntryFollower::configure(widget::ConfigureTidemarkWidget configuration) {
  configuration_ = std::move(configuration);
  reloadTimeline();
}

void EntryFollower::reloadTimeline() {
  if (requesting_) {
    requestAgain_ = true;
    return;
  }
  startRequest();
}

void EntryFollower::startRequest() {
  requesting_ = true;
  if (worker_.joinable()) worker_.join();
  // The provider reads the store and the system's appearance, which may block for a moment;
  // the widget keeps drawing meanwhile.
  worker_ = std::thread([this, configuration = configuration_, family = family_] {
    widget::Timeline timeline = widget::SnapshotProvider::timeline(configuration, {family, false});
    {
      std::lock_guard lock(answerLock_);
      answer_ = std::move(timeline);
      readySource_ = g_idle_add(&EntryFollower::onTimelineReady, this);
    }
  });
}

gboolean EntryFollower::onTimelineReady(gpointer self) {
  auto* w = static_cast<EntryFollower*>(self);
  if (w->worker_.joinable()) w->worker_.join();
  {
    std::lock_guard lock(w->answerLock_);
    w->readySource_ = 0;
    if (w->answer_) w->timeline_ = std::move(w->answer_);
    w->answer_.reset();
  }
  w->requesting_ = false;
  if (w->requestAgain_) {
    w->requestAgain_ = false;
    w->startRequest();
    return G_SOURCE_REMOVE;
  }
  w->showCurrentEntry();
  w->schedule();
  return G_SOURCE_REMOVE;
}

void EntryFollower::showCurrentEntry() {
  if (!timeline_) return;
  auto entry = widget::TimelineSchedule::entryToDraw(*timeline_, currentDate());
  if (!entry || (shown_ && *shown_ == *entry)) return;
  shown_ = std::move(entry);
  show_(*shown_);
}

// One timer on the wall clock at the next redraw, entry or reload: nothing wakes the widget in
// between, and a clock that is set anew (or a machine that wakes from sleep past
// the date) cancels or fires it, so the right entry shows soon after.
void EntryFollower::schedule() {
  if (!timeline_ || timer_ < 0) return;
  const Date now = currentDate();
  if (widget::TimelineSchedule::reloadDue(*timeline_, now)) {
    reloadTimeline();
    return;
  }
  const auto wake = widget::TimelineSchedule::nextWakeUp(*timeline_, now);
  itimerspec at{};
  if (wake) {
    const double seconds = std::max(wake->time_since_epoch().count(), 1.0);
    at.it_value.tv_sec = time_t(seconds);
    at.it_value.tv_nsec = long((seconds - std::floor(seconds)) * 1e9);
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr);
}

gboolean EntryFollower::onTimer(gint fd, GIOCondition, gpointer self) {
  uint64_t expirations = 0;
  // ECANCELED: the clock was set; either way it is time to look again.
  if (read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
  auto* w = static_cast<EntryFollower*>(self);
  w->showCurrentEntry();
  w->schedule();
  return G_SOURCE_CONTINUE;
}

}  // namespace tidemark::cli
