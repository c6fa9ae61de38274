// Which desktop notifications are due after a pass: pure decisions over the pass's windows and
// service states and what was notified before. Each window is told at most once per level of
// `notify-at` in each of its cycles (a cycle ends at the window's reset), once when a window
// that had reached the lowest level starts over, and each service once when it goes down and
// once when it comes back. What was notified is a plain value the daemon keeps across restarts.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Conversation.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/status/ServiceStatus.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// One notification to show.
struct Alert {
  enum class Kind { reached, startedOver, wentDown, cameBack, waiting };

  Kind kind = Kind::reached;
  Agent agent = Agent::claude;
  std::string windowId;   // UsageLimit::id() of the window; empty for a service's alert
  std::string summary;    // "Codex · Weekly at 91%"
  std::string body;       // "resets in 3d 23h"; may be empty
  std::string url;        // what the notification's default action opens (a waiting
                          // conversation's: its focus link)
  bool critical = false;  // shown with critical urgency: the highest of several levels reached

  // The summary and the body in one line: "Codex · Weekly at 91% · resets in 3d 23h".
  std::string line() const;
  bool operator==(const Alert&) const = default;
};

// What the alert state keeps of one window. It stands outside AlertState: a nested type with
// default member initializers is not default-constructible while its enclosing type is
// incomplete, and clang keeps that answer (std::is_default_constructible stays false, and no
// std::pair of it default-constructs).
struct AlertWindow {
  std::optional<Date> resetsAt;         // the reset of the cycle last seen; absent when unknown
  double percent = 0;                   // the percent last seen in that cycle
  std::optional<double> notifiedLevel;  // the highest level notified in that cycle

  bool operator==(const AlertWindow&) const = default;
};

// What was notified, and what the last pass saw of each window, so that a restart neither
// repeats a notification nor misses a window starting over.
struct AlertState {
  using Window = AlertWindow;

  std::map<std::string, Window> windows;  // by UsageLimit::id()
  std::set<Agent> servicesDown;           // told "down" and not yet told "back"
  // The conversations told waiting ("claude|ID|what it waits for"), while they still wait.
  std::set<std::string> waiting;

  bool operator==(const AlertState&) const = default;
};

// A service as the pass's status watch has agreed on it.
struct ServiceState {
  bool isDown = false;                  // the watch's agreed state (StatusWatch::isFailing)
  std::optional<ServiceStatus> status;  // the latest reading, for the notification's words
};

namespace Alerts {

// The `notify-at` levels when the settings name none.
inline const std::vector<double> defaultLevels = {80, 95};

// A reset that moves later by more than this starts a new cycle even before the old reset has
// passed (the vendor started the window over early); smaller moves are the sources' drift.
inline constexpr Seconds cycleTolerance{600};

struct Decision {
  std::vector<Alert> alerts;  // in the order of the windows, then of the agents
  AlertState state;           // what to keep for the next pass
};

// The alerts due at `now` for the pass's windows (the snapshot's limits, as stored) and the
// services whose watch has an agreed state, after `notified`. `levels` are percentages; a
// window is told once at the highest level it has reached that was not told in its cycle, with
// critical urgency at the highest of two or more levels (95 % of the default 80 and 95).
Decision decide(const AlertState& notified, const std::vector<UsageLimit>& limits,
                const std::map<Agent, ServiceState>& services, const std::vector<double>& levels,
                Date now);

// One alert for each conversation that waits for its user and was not told waiting for that yet
// ("Claude is waiting for you" · "permission prompt · tidemark", opening its focus link); the
// state keeps `notified` with the waits that still go on, so a wait is told once and a new one
// after it again.
Decision waits(const AlertState& notified, const std::vector<Conversation>& conversations);

}  // namespace Alerts

void PrintTo(const Alert& alert, std::ostream* os);

}  // namespace tidemark
