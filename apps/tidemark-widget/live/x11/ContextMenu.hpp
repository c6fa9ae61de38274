// The widget's right-click menu on X11: a small pop-up window showing the menu's view at the
// pointer, that holds the pointer and the keyboard while it is open (a press outside or Escape
// closes it) and never takes the keyboard focus. It tells which item was chosen and closes.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/tidemark-widget/live/MenuLayout.hpp"
#include "apps/tidemark-widget/live/x11/X11Desktop.hpp"
#include "ui/Color.hpp"

namespace tidemark::cli {

class ContextMenu {
 public:
  ContextMenu(X11Desktop& desktop, std::vector<MenuItem> items, ui::ColorScheme scheme, int rootX,
              int rootY, std::function<void(int action)> chosen);
  ~ContextMenu();
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

 private:
  // Handles an event of this window (the grab sends it every pointer event).
  void handle(XEvent& event);
  void paint();
  std::optional<int> itemAt(int x, int y) const;
  void close();

  X11Desktop& desktop_;
  MenuLayout menu_;
  std::function<void(int)> chosen_;
  double scale_;
  int width_ = 0, height_ = 0;
  ::Window window_ = 0;
  bool open_ = true;
};

}  // namespace tidemark::cli
