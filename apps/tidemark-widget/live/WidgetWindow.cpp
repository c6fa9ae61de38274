#include "apps/tidemark-widget/live/WidgetWindow.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <iostream>

#include "apps/cli/Cli.hpp"
#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Layouts.hpp"
#include "widget/Palette.hpp"
#include "widget/TimelineSchedule.hpp"

namespace tidemark::cli {

namespace {

// The longest the host sleeps between looks at the clock, so that a suspended machine or a
// changed clock shows the right entry soon after.
constexpr double longestSleep = 60;

}  // namespace

WidgetWindow::WidgetWindow(widget::WidgetFamily family,
                           widget::ConfigureTidemarkWidget configuration)
    : family_(family), configuration_(std::move(configuration)), measurer_(widget::widgetFonts()) {
  const ui::Size size = widget::widgetSize(family_);
  set_title(std::string(widget::UsageWidget::displayName) + " (" +
            std::string(widget::familyName(family_)) + ")");
  set_decorated(false);
  set_resizable(false);
  set_default_size(int(size.width), int(size.height));
  add_css_class("tidemark-widget");

  area_.set_content_width(int(size.width));
  area_.set_content_height(int(size.height));
  area_.set_draw_func(sigc::mem_fun(*this, &WidgetWindow::onDraw));
  auto click = Gtk::GestureClick::create();
  click->signal_released().connect(sigc::mem_fun(*this, &WidgetWindow::onClick));
  area_.add_controller(click);
  // The window has no title bar; dragging the widget anywhere moves it.
  handle_.set_child(area_);
  set_child(handle_);

  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType state) {
        const bool control =
            (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
        if (key == GDK_KEY_Escape || (control && key == GDK_KEY_w)) {
          close();
          return true;
        }
        return false;
      },
      false);
  add_controller(keys);

  ready_.connect(sigc::mem_fun(*this, &WidgetWindow::onTimelineReady));
  reloadTimeline();
}

WidgetWindow::~WidgetWindow() {
  timer_.disconnect();
  if (worker_.joinable()) worker_.join();
}

void WidgetWindow::configure(widget::ConfigureTidemarkWidget configuration) {
  configuration_ = std::move(configuration);
  reloadTimeline();
}

void WidgetWindow::reloadTimeline() {
  if (requesting_) {
    requestAgain_ = true;
    return;
  }
  startRequest();
}

void WidgetWindow::startRequest() {
  requesting_ = true;
  if (worker_.joinable()) worker_.join();
  // The provider reads the store and the system's appearance, which may block for a moment;
  // the window keeps drawing meanwhile.
  worker_ = std::thread([this, configuration = configuration_, family = family_] {
    widget::Timeline timeline = widget::SnapshotProvider::timeline(configuration, {family, false});
    {
      std::lock_guard lock(answerLock_);
      answer_ = std::move(timeline);
    }
    ready_.emit();
  });
}

void WidgetWindow::onTimelineReady() {
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(answerLock_);
    if (answer_) timeline_ = std::move(answer_);
    answer_.reset();
  }
  requesting_ = false;
  if (requestAgain_) {
    requestAgain_ = false;
    startRequest();
    return;
  }
  showCurrentEntry();
  schedule();
}

void WidgetWindow::showCurrentEntry() {
  if (!timeline_) return;
  const auto index = widget::TimelineSchedule::entryOnShow(*timeline_, currentDate());
  if (!index) return;
  const widget::SnapshotEntry& entry = timeline_->entries[*index];
  if (shown_ && *shown_ == entry && box_) return;
  shown_ = entry;
  box_ = widget::layoutWidget(entry, family_, measurer_, std::max(1, area_.get_scale_factor()));
  links_ = ui::linkRegions(*box_);
  area_.queue_draw();
}

void WidgetWindow::schedule() {
  timer_.disconnect();
  if (!timeline_) return;
  const Date now = currentDate();
  if (widget::TimelineSchedule::reloadDue(*timeline_, now)) {
    reloadTimeline();
    return;
  }
  const auto wake = widget::TimelineSchedule::nextWakeUp(*timeline_, now);
  const double seconds = wake ? std::clamp((*wake - now).count(), 0.0, longestSleep) : longestSleep;
  timer_ = Glib::signal_timeout().connect(
      [this] {
        showCurrentEntry();
        schedule();
        return false;
      },
      unsigned(seconds * 1000) + 1);
}

void WidgetWindow::onDraw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  if (!box_ || !shown_) return;
  // Without a compositor the window cannot be see-through: fill the corners outside the
  // rounded container with the widget's own ground instead of the toolkit's.
  if (!get_display()->is_composited()) {
    const ui::ColorScheme scheme = widget::schemeOf(*shown_);
    const ui::Rgba ground = widget::WidgetPalette::ground(scheme).resolved(scheme);
    cr->set_source_rgba(ground.red, ground.green, ground.blue, ground.alpha);
    cr->rectangle(0, 0, width, height);
    cr->fill();
  }
  ui::paint(*box_, cr->cobj());
}

void WidgetWindow::onClick(int presses, double x, double y) {
  if (presses != 1) return;
  const auto url = ui::linkAt(links_, x, y);
  if (!url) return;
  GError* error = nullptr;
  // The desktop opens the link with whatever owns its scheme (x-scheme-handler/tidemark).
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    std::cerr << programName() << " run: cannot open " << *url << ": "
              << (error ? error->message : "no handler") << "\n";
    g_clear_error(&error);
  }
}

}  // namespace tidemark::cli
