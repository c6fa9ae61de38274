// tidemark_virtual_pointer: a pointer device of its own on a wlroots compositor
// (zwlr_virtual_pointer_v1), for the live tests on sway. The device appears when the program
// starts and goes when it ends, as a mouse plugged in and out. It reads one command a line on
// standard input and answers "ok" once the compositor has handled it (a roundtrip):
//   move X Y          the pointer to X, Y of the layout (in points, of WIDTH × HEIGHT given
//                     as the two arguments)
//   press | release   the first button
// and "no" to what it cannot do. Usage: tidemark_virtual_pointer WIDTH HEIGHT
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// wlr-virtual-pointer-unstable-v1 (version 1), whose XML Debian does not ship, as
// wayland-scanner would write it.
extern const wl_interface virtualPointerInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes},
                                      {"destroy", "", noTypes}};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes}};
const wl_interface managerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                              pointerRequests,           0, nullptr};
enum : uint32_t { absoluteOp = 1, buttonOp = 2, frameOp = 4, destroyOp = 8 };

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, managerInterface.name) == 0)
    g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
}
void onGlobalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

uint32_t now() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

template <typename... Values>
void send(wl_proxy* pointer, uint32_t opcode, Values... values) {
  wl_proxy_marshal_flags(pointer, opcode, nullptr, 1, 0, values...);
}

void button(wl_proxy* pointer, uint32_t code, bool pressed) {
  send(pointer, buttonOp, now(), code,
       uint32_t(pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED));
}

// One command's events, ended by a frame; false for a command it does not know.
bool perform(wl_proxy* pointer, const std::string& line, uint32_t width, uint32_t height) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  double a = 0, b = 0;
  if (word == "move" && in >> a >> b) {
    send(pointer, absoluteOp, now(), uint32_t(a), uint32_t(b), width, height);
  } else if (word == "press" || word == "release") {
    button(pointer, BTN_LEFT, word == "press");
  } else {
    return false;
  }
  send(pointer, frameOp);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tidemark_virtual_pointer WIDTH HEIGHT\n";
    return 2;
  }
  const auto width = uint32_t(std::stoul(argv[1])), height = uint32_t(std::stoul(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::cerr << "tidemark_virtual_pointer: no Wayland compositor\n";
    return 1;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  wl_display_roundtrip(display);
  if (!g.manager) {
    std::cerr << "tidemark_virtual_pointer: the compositor has no virtual pointers\n";
    return 1;
  }
  auto* pointer = static_cast<wl_proxy*>(
      wl_proxy_marshal_flags(g.manager, 0, &virtualPointerInterface, 1, 0, g.seat, nullptr));
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const bool done = perform(pointer, line, width, height);
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << (done ? "ok" : "no") << std::endl;
  }
  wl_proxy_marshal_flags(pointer, destroyOp, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  wl_proxy_destroy(g.manager);
  if (g.seat) wl_seat_destroy(g.seat);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
