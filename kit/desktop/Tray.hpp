// The tray icon: a StatusNotifierItem (org.kde.StatusNotifierItem, the tray protocol of KDE,
// XFCE, waybar and Ubuntu's GNOME) registered with the desktop's StatusNotifierWatcher, its
// menu served as com.canonical.dbusmenu. The icon comes as pixmaps and as a named icon of a
// small theme in a private folder ($XDG_RUNTIME_DIR/tidemark/tray-icon, see TrayTheme), which
// hosts that read themes load at the size they draw. The icon, label, tooltip and menu are plain
// values (TrayContent) replaced as a whole; the menu's actions open pages, start programs or ask
// the owner for a refresh. Without a tray host the log says so once; a host that appears later (a
// panel started after the daemon) gets the icon then.
//
// Threads: `show` may be called from any thread; the host's calls, the menu's actions and the
// refresh callback run on the bus's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/desktop/SessionBus.hpp"
#include "kit/models/TrayContent.hpp"

namespace tidemark {

class Tray {
 public:
  using Log = std::function<void(const std::string&)>;

  inline static constexpr const char* itemPath = "/StatusNotifierItem";
  inline static constexpr const char* menuPath = "/MenuBar";
  inline static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

  // Offers the item on `bus` (which must outlive the value) and registers it with the watcher
  // whenever one is there. `refresh` is called for the menu's "Refresh now".
  Tray(SessionBus& bus, Log log, std::function<void()> refresh);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The item's name on the bus ("org.kde.StatusNotifierItem-4242-1"); empty when it could not
  // be had.
  const std::string& busName() const { return busName_; }
  // Replaces what the tray shows; hosts are told of each part that changed.
  void show(TrayContent content);

  // What the bus's thread keeps.
  struct State;

 private:
  SessionBus& bus_;
  std::string busName_;
  std::shared_ptr<State> state_;
};

}  // namespace tidemark
