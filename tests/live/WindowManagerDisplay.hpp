// A private X display with a real window manager: Xvfb and openbox, and a connection through
// which a test makes windows owned by a pid and reads the window manager's hints back. Xlib
// stays inside the .cpp, as its macros clash with GoogleTest's names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/TestSupport.hpp"

struct _XDisplay;

namespace tidemark::testing {

class WindowManagerDisplay {
 public:
  // Starts Xvfb and openbox (with the settings of a fresh user) and waits until openbox manages
  // the screen; `ready()` says whether it came up.
  WindowManagerDisplay();
  ~WindowManagerDisplay();
  WindowManagerDisplay(const WindowManagerDisplay&) = delete;
  WindowManagerDisplay& operator=(const WindowManagerDisplay&) = delete;

  bool ready() const { return connection_ != nullptr; }
  const std::string& name() const { return name_; }
  pid_t serverPid() const { return server_ ? server_->pid() : -1; }

  // Maps a top-level window titled `title` whose _NET_WM_PID is `pid` and whose
  // WM_CLIENT_MACHINE is this host, and waits until openbox manages it.
  unsigned long createWindow(int64_t pid, const std::string& title);
  // The managed window whose _NET_WM_PID is `pid`, waiting for it up to `seconds`.
  std::optional<unsigned long> windowOf(int64_t pid, int seconds = 10);
  // The window openbox calls active (_NET_ACTIVE_WINDOW), after waiting up to a second for it
  // to become `expected` when given.
  std::optional<unsigned long> activeWindow(std::optional<unsigned long> expected = std::nullopt);

 private:
  TempDir home_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> windowManager_;
  std::string name_;
  _XDisplay* connection_ = nullptr;
};

}  // namespace tidemark::testing
