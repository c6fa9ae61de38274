#include "kit/desktop/EwmhDesk.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tidemark {

namespace {

// A window may close between the list and the look at its properties; Xlib's default handler
// would end the program for that, so errors are ignored while the desk asks.
int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

class QuietErrors {
 public:
  QuietErrors() : previous_(XSetErrorHandler(ignoreErrors)) {}
  ~QuietErrors() { XSetErrorHandler(previous_); }

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

// The values of a 32-bit property (windows, cardinals); empty when it is unset.
std::vector<unsigned long> longs(Display* display, Window window, const char* name, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && actualType == type && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Whether the window's client runs on this machine, as _NET_WM_PID means a pid only there.
bool madeHere(Display* display, Window window, const std::string& host) {
  XTextProperty machine{};
  if (!XGetWMClientMachine(display, window, &machine) || !machine.value) return true;
  std::string name(reinterpret_cast<char*>(machine.value), machine.nitems);
  XFree(machine.value);
  return name == host;
}

}  // namespace

EwmhDesk::~EwmhDesk() {
  if (display_) XCloseDisplay(display_);
}

std::unique_ptr<EwmhDesk> EwmhDesk::ofThisSession() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  return std::make_unique<EwmhDesk>(display);
}

std::vector<EwmhDesk::Client> EwmhDesk::clients() {
  QuietErrors quiet;
  Window root = DefaultRootWindow(display_);
  std::vector<unsigned long> windows =
      longs(display_, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (windows.empty()) windows = longs(display_, root, "_NET_CLIENT_LIST", XA_WINDOW);
  const std::string host = hostName();
  std::vector<Client> found;
  for (unsigned long window : windows) {
    std::vector<unsigned long> pid = longs(display_, window, "_NET_WM_PID", XA_CARDINAL);
    if (pid.size() == 1 && pid[0] > 0 && madeHere(display_, window, host))
      found.push_back({window, static_cast<int64_t>(pid[0])});
  }
  return found;
}

std::vector<int64_t> EwmhDesk::windowPIDs() {
  std::vector<int64_t> pids;
  for (const Client& c : clients()) pids.push_back(c.pid);
  return pids;
}

std::optional<unsigned long> EwmhDesk::activeWindow() {
  QuietErrors quiet;
  std::vector<unsigned long> active =
      longs(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.size() != 1 || active[0] == None) return std::nullopt;
  return active[0];
}

bool EwmhDesk::focus(int64_t pid) {
  std::optional<unsigned long> target;
  for (const Client& c : clients())
    if (c.pid == pid) target = c.window;  // the last is the topmost
  return target && activate(*target);
}

bool EwmhDesk::focusNamed(int64_t pid, const std::vector<std::string>& names) {
  std::vector<unsigned long> windows;
  std::vector<std::string> titles;
  for (const Client& c : clients())
    if (c.pid == pid) windows.push_back(c.window), titles.push_back(titleOf(c.window));
  const std::optional<size_t> told = toldBy(titles, names);
  return told && activate(windows[*told]);
}

std::string EwmhDesk::titleOf(unsigned long window) {
  QuietErrors quiet;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1 << 12,
                         False, utf8, &actualType, &format, &count, &after, &data) == Success &&
      data && actualType == utf8 && format == 8)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display_, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

bool EwmhDesk::activate(unsigned long window) {
  constexpr long pagerSource = 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = pagerSource;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = None;  // no window of ours is active
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);

  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (activeWindow() != window) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace tidemark
