#include "apps/tidemark-widget/live/x11/X11Output.hpp"

#include "apps/tidemark-widget/live/x11/WidgetWindow.hpp"

namespace tidemark::cli {

std::unique_ptr<X11Output> X11Output::open() {
  auto desktop = X11Desktop::open();
  return desktop ? std::make_unique<X11Output>(std::move(desktop)) : nullptr;
}

void X11Output::start(std::function<void()>) {
  desktop_->dispatchEvents();
}

std::unique_ptr<WidgetSurface> X11Output::create(widget::WidgetFamily family,
                                                 widget::ConfigureTidemarkWidget configuration,
                                                 widget::WidgetPlacement::Point at, Events events) {
  auto moved = [told = std::move(events.moved)](WidgetWindow& w,
                                                widget::WidgetPlacement::Point to) { told(w, to); };
  // The menu's choice comes in the menu's own events, never in the window's.
  auto menu = [this, ask = std::move(events.menu)](WidgetWindow& w, int rootX, int rootY) {
    Menu m = ask(w);
    menu_ = std::make_unique<ContextMenu>(*desktop_, std::move(m.items), m.scheme, rootX, rootY,
                                          std::move(m.chosen));
  };
  return std::make_unique<WidgetWindow>(*desktop_, family, std::move(configuration), at,
                                        WidgetWindow::Events{moved, menu});
}

void X11Output::flush() {
  XFlush(desktop_->display());
}

WidgetOutput::Placing X11Output::placing() {
  return {desktop_->scale(), desktop_->primaryArea(), desktop_->monitors()};
}

}  // namespace tidemark::cli
