#include "tests/live/WindowManagerDisplay.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/ScopedVariable.hpp"

namespace tidemark::testing {

namespace {

std::vector<unsigned long> longs(Display* display, Window window, const char* name, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                         type, &actualType, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

template <typename F>
bool within(std::chrono::milliseconds limit, F done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

WindowManagerDisplay::WindowManagerDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  fcntl(fds[1], F_SETFD, 0);  // the server inherits the writing end
  server_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd",
                                                             std::to_string(fds[1]), "-nolisten",
                                                             "tcp", "-screen", "0", "800x600x24"});
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  std::string number;
  char c;
  while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  {
    ScopedVariable display("DISPLAY", name_.c_str());
    ScopedVariable home("HOME", home_.path().c_str());
    ScopedVariable config("XDG_CONFIG_HOME", (home_ / "config").c_str());
    ScopedVariable cache("XDG_CACHE_HOME", (home_ / "cache").c_str());
    // Without a session manager to talk to, openbox would wait seconds for one before it
    // manages the first window.
    windowManager_ =
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
  }
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return;
  bool managed = within(std::chrono::seconds(15), [&] {
    return !longs(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
                .empty();
  });
  if (!managed) {
    XCloseDisplay(display);
    return;
  }
  connection_ = display;
}

WindowManagerDisplay::~WindowManagerDisplay() {
  if (connection_) XCloseDisplay(connection_);
}

unsigned long WindowManagerDisplay::createWindow(int64_t pid, const std::string& title) {
  Display* d = connection_;
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0xffffff);
  XStoreName(d, window, title.c_str());
  unsigned long value = static_cast<unsigned long>(pid);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  char* hosts[] = {host};
  XTextProperty machine;
  if (XStringListToTextProperty(hosts, 1, &machine)) {
    XSetWMClientMachine(d, window, &machine);
    XFree(machine.value);
  }
  auto managed = [&] {
    for (unsigned long w : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
      if (w == window) return true;
    return false;
  };
  // openbox names itself on the root a moment before it takes windows over: a window mapped in
  // that moment stays unmanaged, so it is mapped again until openbox has it.
  for (int tries = 0; tries < 20; ++tries) {
    XMapWindow(d, window);
    XSync(d, False);
    if (within(std::chrono::milliseconds(500), managed)) break;
    XUnmapWindow(d, window);
    XSync(d, False);
  }
  return window;
}

std::optional<unsigned long> WindowManagerDisplay::windowOf(int64_t pid, int seconds) {
  std::optional<unsigned long> found;
  within(std::chrono::seconds(seconds), [&] {
    for (unsigned long w :
         longs(connection_, DefaultRootWindow(connection_), "_NET_CLIENT_LIST", XA_WINDOW)) {
      std::vector<unsigned long> owner = longs(connection_, w, "_NET_WM_PID", XA_CARDINAL);
      if (owner.size() == 1 && static_cast<int64_t>(owner[0]) == pid) found = w;
    }
    return found.has_value();
  });
  return found;
}

std::optional<unsigned long> WindowManagerDisplay::activeWindow(
    std::optional<unsigned long> expected) {
  std::optional<unsigned long> active;
  within(std::chrono::seconds(1), [&] {
    std::vector<unsigned long> values =
        longs(connection_, DefaultRootWindow(connection_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    active = values.size() == 1 && values[0] != None ? std::optional(values[0]) : std::nullopt;
    return !expected || active == expected;
  });
  return active;
}

}  // namespace tidemark::testing
