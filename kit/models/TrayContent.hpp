// What the tray shows: plain values that the widget's presentation builds and the tray offers
// over D-Bus. Pictures cross as plain pixels, so the tray needs no drawing library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tidemark {

// An image as plain pixels: each 0xAARRGGBB, not premultiplied, rows from the top.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // width × height values

  bool operator==(const Pixmap&) const = default;
};

// What a menu item does when chosen.
struct TrayAction {
  enum class Kind {
    none,        // nothing: a heading or a line of information
    refresh,     // asks the daemon for a pass now
    open,        // opens `uri` with the desktop's default handler
    run,         // starts `argv` and leaves it running
    runThenOpen  // runs `argv` to its end and then, when it succeeded, opens `uri`
  };

  Kind kind = Kind::none;
  std::string uri;
  std::vector<std::string> argv;  // argv[0] is the program's absolute path

  bool operator==(const TrayAction&) const = default;
};

struct TrayMenuItem {
  std::string label;  // empty for a separator
  bool separator = false;
  bool enabled = true;
  TrayAction action;
  std::vector<TrayMenuItem> children;  // a submenu

  static TrayMenuItem line() { return {.separator = true}; }
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayContent {
  std::vector<Pixmap> icon;  // the same picture at a few sizes
  std::string label;         // a short text beside the icon where the host shows one ("91%")
  std::string labelGuide;    // the widest text the label takes, so hosts keep its room ("100%")
  std::string tooltipTitle;
  std::string tooltipBody;  // plain text, lines separated by "\n"
  std::vector<TrayMenuItem> menu;

  bool operator==(const TrayContent&) const = default;
};

}  // namespace tidemark
