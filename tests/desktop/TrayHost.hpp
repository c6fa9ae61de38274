// A tray host's view of a StatusNotifierItem on a private bus: it reads the item's properties and
// its menu (com.canonical.dbusmenu) and clicks the menu's items, from a connection of its own, as
// a panel's host does.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/desktop/SessionBus.hpp"

namespace tidemark::testing {

class TrayHost {
 public:
  // `item` is the service name the item registered with the watcher.
  TrayHost(const std::string& address, std::string item);

  // A call to the item; a failed one is a test failure and gives nullptr.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* args,
                 const char* replyType);
  // The item's property `name`, unwrapped (nullptr when the call failed).
  GVariant* property(const char* name);
  // A text property; empty when the call failed.
  std::string text(const char* name);
  // The menu's revision and the menu as lines: the depth in blanks, then the label (or
  // "--- separator"), then its marks ([off], [submenu]).
  std::pair<unsigned, std::vector<std::string>> menu();
  // The id of the first item labelled `label`; -1 when there is none.
  int idOf(const std::string& label);
  // Clicks the item `id`, as a host does when the user chooses it.
  void click(int id);

  SessionBus& bus() { return *bus_; }

 private:
  std::unique_ptr<SessionBus> bus_;
  std::string item_;
};

}  // namespace tidemark::testing
