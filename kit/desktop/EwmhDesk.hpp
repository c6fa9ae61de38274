// An X11 desktop (also XWayland's) through its window manager's EWMH hints: the managed windows
// of _NET_CLIENT_LIST_STACKING with their _NET_WM_PID and title (_NET_WM_NAME, else WM_NAME),
// and the _NET_ACTIVE_WINDOW request with
// the source indication of a pager, which window managers honour without focus-stealing rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/desktop/WindowDesk.hpp"

struct _XDisplay;

namespace tidemark {

class EwmhDesk final : public WindowDesk {
 public:
  // Takes the connection and closes it when it goes away.
  explicit EwmhDesk(_XDisplay* display) : display_(display) {}
  ~EwmhDesk() override;
  EwmhDesk(const EwmhDesk&) = delete;
  EwmhDesk& operator=(const EwmhDesk&) = delete;

  // The desk of $DISPLAY; absent when it is unset or the server cannot be reached.
  static std::unique_ptr<EwmhDesk> ofThisSession();

  std::string_view name() const override { return "X11"; }
  // The pids of the managed windows made on this machine (WM_CLIENT_MACHINE this host's name,
  // or unset), bottom to top.
  std::vector<int64_t> windowPIDs() override;
  // Asks the window manager to activate the topmost window of `pid` and waits up to a second
  // for it to become the active window.
  bool focus(int64_t pid) override;
  bool focusNamed(int64_t pid, const std::vector<std::string>& names) override;

  // The window the window manager calls active; absent when it names none.
  std::optional<unsigned long> activeWindow();

 private:
  struct Client {
    unsigned long window;
    int64_t pid;
  };
  std::vector<Client> clients();
  std::string titleOf(unsigned long window);
  // Asks the window manager to activate `window` and waits up to a second for it.
  bool activate(unsigned long window);

  _XDisplay* display_;
};

}  // namespace tidemark
