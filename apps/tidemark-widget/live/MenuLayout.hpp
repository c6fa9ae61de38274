// The widget's right-click menu as a view: its items, drawn with the widget's own toolkit in
// the widget's colours, the hovered one highlighted, and which item lies under a point. The
// X11 pop-up window (ContextMenu) and the Wayland pop-up (LayerWidget's xdg_popup) both show it.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/Color.hpp"
#include "ui/Dump.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"

namespace tidemark::cli {

struct MenuItem {
  std::string title;
  int action = 0;               // what the host is told when it is chosen
  bool checked = false;         // shown with a check mark
  bool separatedAbove = false;  // a divider above it
};

class MenuLayout {
 public:
  MenuLayout(std::vector<MenuItem> items, ui::ColorScheme scheme);

  // The menu's size in points.
  ui::Size size() const { return size_; }
  const MenuItem& item(int index) const { return items_[size_t(index)]; }
  // Lays the menu out for `scale` pixels a point.
  void layOut(double scale);
  // Highlights `item` (none: no item); whether that changed what is shown.
  bool hover(std::optional<int> item);
  // Paints the laid-out menu in points: its ground, its items and its edge.
  void paint(cairo_t* cr) const;
  // The item at x, y (in points), if any.
  std::optional<int> itemAt(double x, double y) const;

 private:
  std::vector<MenuItem> items_;
  ui::ColorScheme scheme_;
  ui::PangoMeasurer measurer_;
  ui::Size size_;
  double scale_ = 1;
  std::optional<int> hovered_;
  std::optional<ui::Box> box_;
  std::vector<ui::LinkRegion> regions_;
};

}  // namespace tidemark::cli
