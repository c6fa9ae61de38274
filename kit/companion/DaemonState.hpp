// daemon.json: what the daemon keeps across restarts, in the state folder beside snapshot.json:
// when its last pass ran and the last problem it met, each account's schedule (Schedule's
// plans), and what it has notified. The notified part belongs to the notification decisions
// (Alerts); the daemon keeps it as the JSON value they gave, unread.
//
//   {"lastPass":"…Z","problem":"…","accounts":[{"agent":"claude","lastAsk":"…Z","nextAsk":"…Z",
//    "wait":1200,"waitsForSignIn":false}],"notified":{…}}
//
// Reading is lenient (a damaged file is a fresh start, never a reason not to run).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/companion/Schedule.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

struct DaemonState {
  std::optional<Date> lastPass;            // when the last pass ended
  std::optional<std::string> problem;      // the last problem the daemon met, for doctor
  std::map<Agent, Schedule::Plan> accounts;
  std::string notified = "{}";  // a JSON value, the notification decisions' own

  static constexpr std::string_view fileName = "daemon.json";

  std::string encode() const;
  static DaemonState decode(std::string_view text);
  [[nodiscard]] std::error_code write(const std::filesystem::path& folder) const;
  // The state in `folder`; a fresh state when missing or damaged.
  static DaemonState read(const std::filesystem::path& folder);

  bool operator==(const DaemonState&) const = default;
};

}  // namespace tidemark
