// The daemon on the desktop: after each pass, the notifications that are due and the tray's
// picture of the snapshot. The session bus is connected at the first pass that needs it;
// without one the log says so once and both stay off.
//
// Threads: one caller (the daemon's loop). The tray's "Refresh now" calls `refresh` on the
// bus's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/companion/Alerts.hpp"
#include "kit/companion/DaemonState.hpp"
#include "kit/models/Snapshot.hpp"

namespace tidemark {

class SessionBus;
class Notifications;
class Tray;

namespace cli {

class DesktopPresence {
 public:
  struct Settings {
    bool notify = true;                                    // `notify` of [daemon]
    std::vector<double> notifyAt = Alerts::defaultLevels;  // `notify-at`
    bool tray = true;                                      // `tray`
  };
  using Log = std::function<void(const std::string&)>;

  // `chart` is where the tray's Chart draws the week of `folder` (absent: no Chart in the menu),
  // with the tidemark people run (in bin when this program is in libexec/tidemark, beside it
  // in the build tree); tidemark-widget is found the same way.
  // `folder` is the state folder (history.jsonl, for the tooltip's pace).
  DesktopPresence(Log log, std::function<void()> refresh, std::filesystem::path folder,
                  std::optional<std::filesystem::path> chart = std::nullopt);
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

  // What a pass showed (`snapshot` absent before the first reading): shows the alerts due after
  // `notified` (none with `notify` off, though the state still follows the windows, so that
  // turning it on tells nothing old) and the tray (taken down with `tray` off). Gives what was
  // notified, for the daemon's state.
  AlertState update(const AlertState& notified, const std::optional<Snapshot>& snapshot,
                    const std::map<Agent, ServiceState>& services, const Settings& settings,
                    Date now);

  // What the daemon found of the desktop at the last update: its bus and, with notifications
  // on, the notification service (asked again every two minutes, so one started later is seen).
  // Absent with both notifications and the tray off.
  const std::optional<DaemonState::Desktop>& found() const { return found_; }

 private:
  bool connected();
  void look(const Settings& settings);

  Log log_;
  std::function<void()> refresh_;
  std::filesystem::path folder_;
  std::filesystem::path tidemark_;
  std::optional<std::filesystem::path> widget_;
  std::optional<std::filesystem::path> chart_;
  bool triedBus_ = false;
  std::optional<std::string> busProblem_;
  std::optional<DaemonState::Desktop> found_;
  std::chrono::steady_clock::time_point lastAsk_{};
  bool saidNoTray_ = false;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<Tray> tray_;
};

}  // namespace cli
}  // namespace tidemark
