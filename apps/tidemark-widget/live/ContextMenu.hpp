// The widget's right-click menu: a small pop-up list drawn with the widget's own toolkit, at the
// pointer, that holds the pointer while it is open (a press outside closes it) and never takes
// the keyboard focus. It tells which item was chosen and closes.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/tidemark-widget/live/X11Desktop.hpp"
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

class ContextMenu {
 public:
  ContextMenu(X11Desktop& desktop, std::vector<MenuItem> items, ui::ColorScheme scheme,
              int rootX, int rootY, std::function<void(int action)> chosen);
  ~ContextMenu();
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

  ::Window xid() const { return window_; }
  bool open() const { return open_; }
  // Handles an event of this window (the grab sends it every pointer event).
  void handle(XEvent& event);

 private:
  void lay();
  void paint();
  std::optional<int> itemAt(int x, int y) const;
  void close();

  X11Desktop& desktop_;
  std::vector<MenuItem> items_;
  ui::ColorScheme scheme_;
  std::function<void(int)> chosen_;
  double scale_;
  ui::PangoMeasurer measurer_;
  ui::Size size_;
  int width_ = 0, height_ = 0;
  ::Window window_ = 0;
  std::optional<int> hovered_;
  std::optional<ui::Box> box_;
  std::vector<ui::LinkRegion> regions_;
  bool open_ = true;
};

}  // namespace tidemark::cli
