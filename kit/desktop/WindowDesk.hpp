// A desktop that knows its application windows by the process that owns them and can bring
// one to the front: X11 through the window manager's EWMH hints, sway and Hyprland through
// their IPC sockets. Focus asks each desk of the session in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark {

class WindowDesk {
 public:
  virtual ~WindowDesk() = default;

  // "X11", "sway", "Hyprland": for messages.
  virtual std::string_view name() const = 0;
  // The processes that own an application window; empty when the desk cannot be reached.
  virtual std::vector<int64_t> windowPIDs() = 0;
  // Brings a window of `pid` to the front; false when the desk refused or did not do it.
  virtual bool focus(int64_t pid) = 0;
  // Brings to the front the window of `pid` told by `names` (nearest first): the only one whose
  // title holds the first name that only one holds (in any case); false when no name tells one,
  // or the desk cannot tell its windows' titles (the default).
  virtual bool focusNamed(int64_t pid, const std::vector<std::string>& names);

  // Brings to the front the window of the nearest process of `lineage` (a process and its
  // ancestors, nearest first) that owns one, and gives that process; absent when none owns a
  // window or the desk refused. A process that owns several (a terminal that serves many
  // windows from one process) has its window told by `names` (focusNamed), else none is
  // raised: raising one of them would show the wrong conversation.
  std::optional<int64_t> focusNearest(const std::vector<int64_t>& lineage,
                                      const std::vector<std::string>& names = {});
  // Which of one process's windows, by their `titles`, `names` tell (as focusNamed says); absent
  // when none does.
  static std::optional<size_t> toldBy(const std::vector<std::string>& titles,
                                      const std::vector<std::string>& names);

  // The desks of this session, from its environment: sway ($SWAYSOCK), Hyprland
  // ($HYPRLAND_INSTANCE_SIGNATURE), then X11 ($DISPLAY, also XWayland's).
  static std::vector<std::unique_ptr<WindowDesk>> ofThisSession();
};

}  // namespace tidemark
