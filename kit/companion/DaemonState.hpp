// daemon.json: what the daemon keeps across restarts, in the state folder beside snapshot.json:
// when its last pass ran and the last problem it met, each account's schedule (Schedule's
// plans) and status (when it was last asked and what went wrong), what the daemon found of the
// desktop (its session bus and notification service, for doctor, which may run from a shell
// without that bus), and what it has notified. The notified part belongs to the notification
// decisions (Alerts); the daemon keeps it as the JSON value they gave, unread.
//
//   {"lastPass":"…Z","problem":"…","accounts":[{"agent":"claude","lastAsk":"…Z","nextAsk":"…Z",
//    "wait":1200,"waitsForSignIn":false}],"statuses":[{"agent":"claude","fetchedAt":"…Z",
//    "problem":"not signed in"}],"desktop":{"busProblem":"…","notifications":"dunst · knopwob"},
//    "notified":{…}}
// The accounts of an agent's further homes (AccountHome) are entries of "accounts" and
// "statuses" with the home's "folder" beside "agent".
//
// Reading is lenient (a damaged file is a fresh start, never a reason not to run).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/companion/Schedule.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

struct DaemonState {
  // What the daemon found of the desktop when it last looked.
  struct Desktop {
    std::optional<std::string> busProblem;     // why it has no session bus; absent: it has one
    std::optional<std::string> notifications;  // the notification service that answered it

    bool operator==(const Desktop&) const = default;
  };

  std::optional<Date> lastPass;        // when the last pass ended
  std::optional<std::string> problem;  // the last problem the daemon met, for doctor
  std::map<Agent, Schedule::Plan> accounts;
  std::map<Agent, AccountStatus> statuses;  // each account's last ask
  // The same for the accounts of the agents' further homes, by the home's folder.
  struct Home {
    std::map<Agent, Schedule::Plan> accounts;
    std::map<Agent, AccountStatus> statuses;
    bool operator==(const Home&) const = default;
  };
  std::map<std::filesystem::path, Home> homes;
  std::optional<Desktop> desktop;  // absent: it has not looked (nothing to show there)
  std::string notified = "{}";     // a JSON value, the notification decisions' own

  static constexpr std::string_view fileName = "daemon.json";

  std::string encode() const;
  static DaemonState decode(std::string_view text);
  [[nodiscard]] std::error_code write(const std::filesystem::path& folder) const;
  // The state in `folder`; a fresh state when missing or damaged.
  static DaemonState read(const std::filesystem::path& folder);

  bool operator==(const DaemonState&) const = default;
};

}  // namespace tidemark
