#include "widget/LayerShell.hpp"

namespace tidemark::widget::LayerShell {

LayerPlacement placementFor(WidgetPlacement::Point at, WidgetPlacement::Rect size,
                            WidgetPlacement::Rect area) {
  return {uint32_t(size.width), uint32_t(size.height), at.y - area.y,
          area.x + area.width - (at.x + size.width)};
}

void placeOnBackground(LayerSurfaceRequests& requests, const LayerPlacement& placement) {
  requests.getLayerSurface(backgroundLayer, surfaceNamespace);
  requests.setSize(placement.width, placement.height);
  requests.setAnchor(anchorTop | anchorRight);
  // 0: kept out of the panels' exclusive zones, claiming none of its own.
  requests.setExclusiveZone(0);
  requests.setMargin(placement.top, placement.right, 0, 0);
  requests.setKeyboardInteractivity(noKeyboard);
  requests.commit();
}

void configured(LayerSurfaceRequests& requests, uint32_t serial) {
  requests.ackConfigure(serial);
}

}  // namespace tidemark::widget::LayerShell
