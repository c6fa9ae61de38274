#include "apps/tidemark-widget/live/WidgetOutput.hpp"

#include <cmath>

#include "apps/tidemark-widget/live/wayland/LayerOutput.hpp"
#include "apps/tidemark-widget/live/x11/X11Output.hpp"
#include "widget/Layouts.hpp"
#include "widget/WidgetLog.hpp"

namespace tidemark::cli {

namespace WidgetPlacement = widget::WidgetPlacement;

namespace {

// Where no desktop-widget window can be made, said once in the log: what the session offers.
void logNoDesktop(bool foundWayland) {
  const std::string offered = foundWayland ? "a Wayland compositor without the layer-shell protocol"
                                           : "no Wayland compositor";
  widget::WidgetLog::writeDefault("desktop",
                                  "no desktop-widget window possible: no X11 display (DISPLAY, "
                                  "also XWayland), and " +
                                      offered);
}

}  // namespace

// On a Wayland desktop without the layer shell the widget is an X11 window through XWayland.
std::unique_ptr<WidgetOutput> WidgetOutput::open() {
  bool foundWayland = false;
  if (auto layers = LayerOutput::open(foundWayland)) return layers;
  if (auto x11 = X11Output::open()) return x11;
  logNoDesktop(foundWayland);
  return nullptr;
}

std::vector<WidgetPlacement::Point> WidgetOutput::places(
    const std::vector<widget::WidgetFamily>& families,
    const WidgetPlacement::Positions& remembered) {
  const Placing desk = placing();
  std::vector<WidgetPlacement::Rect> sizes;
  for (widget::WidgetFamily f : families) {
    const ui::Size s = widget::widgetSize(f);
    sizes.push_back(
        {0, 0, int(std::lround(s.width * desk.scale)), int(std::lround(s.height * desk.scale))});
  }
  auto places = WidgetPlacement::defaultStack(sizes, desk.area,
                                              int(std::lround(WidgetPlacement::gap * desk.scale)));
  for (size_t i = 0; i < families.size(); ++i) {
    const auto it = remembered.find(families[i]);
    if (it == remembered.end()) continue;
    const WidgetPlacement::Rect at{it->second.x, it->second.y, sizes[i].width, sizes[i].height};
    if (WidgetPlacement::onScreen(at, desk.screens)) places[i] = it->second;
  }
  return places;
}

}  // namespace tidemark::cli
