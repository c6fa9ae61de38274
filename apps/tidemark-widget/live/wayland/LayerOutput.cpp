#include "apps/tidemark-widget/live/wayland/LayerOutput.hpp"

#include <glib-unix.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "apps/cli/Cli.hpp"
#include "apps/tidemark-widget/live/wayland/LayerWidget.hpp"
#include "apps/tidemark-widget/live/wayland/WaylandLayerSurface.hpp"
#include "widget/Layouts.hpp"

namespace tidemark::cli {

namespace {

using widget::WidgetPlacement::Rect;

// Where the compositor tells no output's size: an output large enough for all sizes.
constexpr Rect nominalArea{0, 0, 3840, 2160};

// Tells `chosen` of `action` from the main loop: hiding the size ends the surface whose pop-up
// told of the choice, while its event is still being handled.
void chooseLater(std::function<void(int)> chosen, int action) {
  struct Call {
    std::function<void(int)> chosen;
    int action;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto* c = static_cast<Call*>(data);
        c->chosen(c->action);
        return gboolean(G_SOURCE_REMOVE);
      },
      new Call{std::move(chosen), action}, [](gpointer data) { delete static_cast<Call*>(data); });
}

}  // namespace

std::unique_ptr<LayerOutput> LayerOutput::open(bool& found) {
  const char* named = std::getenv("WAYLAND_DISPLAY");
  wl_display* display = named && *named ? wl_display_connect(nullptr) : nullptr;
  found = display != nullptr;
  if (!display) return nullptr;
  if (!layerShellOffer(display).layerShell) {
    wl_display_disconnect(display);
    return nullptr;
  }
  return std::make_unique<LayerOutput>(display);
}

LayerOutput::LayerOutput(wl_display* display) : display_(display), area_(nominalArea) {}

LayerOutput::~LayerOutput() {
  if (source_) g_source_remove(source_);
  wl_display_disconnect(display_);
}

void LayerOutput::start(std::function<void()> lost) {
  lost_ = std::move(lost);
  source_ = g_unix_fd_add(wl_display_get_fd(display_), G_IO_IN, &LayerOutput::onEvents, this);
}

gboolean LayerOutput::onEvents(gint, GIOCondition condition, gpointer self) {
  auto* output = static_cast<LayerOutput*>(self);
  if ((condition & (G_IO_HUP | G_IO_ERR)) || wl_display_dispatch(output->display_) < 0) {
    std::cerr << programName() << " run: the Wayland compositor closed the connection\n";
    output->source_ = 0;
    if (output->lost_) output->lost_();
    return G_SOURCE_REMOVE;
  }
  wl_display_flush(output->display_);
  return G_SOURCE_CONTINUE;
}

std::unique_ptr<WidgetSurface> LayerOutput::create(widget::WidgetFamily family,
                                                   widget::ConfigureTidemarkWidget configuration,
                                                   widget::WidgetPlacement::Point at,
                                                   Events events) {
  const ui::Size s = widget::widgetSize(family);
  const Rect size{0, 0, int(std::lround(s.width)), int(std::lround(s.height))};
  auto moved = [told = std::move(events.moved)](LayerWidget& l, widget::WidgetPlacement::Point to) {
    told(l, to);
  };
  auto menu = [ask = std::move(events.menu)](LayerWidget& l, double x, double y) {
    Menu m = ask(l);
    l.openMenu(std::move(m.items), m.scheme, x, y,
               [chosen = std::move(m.chosen)](int action) { chooseLater(chosen, action); });
  };
  const auto placement = widget::LayerShell::placementFor(at, size, area_);
  return std::make_unique<LayerWidget>(display_, family, std::move(configuration), placement, area_,
                                       LayerWidget::Events{moved, menu});
}

void LayerOutput::flush() {
  wl_display_dispatch_pending(display_);
  wl_display_flush(display_);
}

WidgetOutput::Placing LayerOutput::placing() {
  area_ = layerShellOffer(display_).outputArea.value_or(nominalArea);
  return {1, area_, {area_}};
}

}  // namespace tidemark::cli
