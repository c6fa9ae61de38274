// Follows the level of one agent's service from reading to reading and reports that it went
// down or came back only once two usable readings in a row agree on the change. A plain value:
// each agent needs its own, changed by one caller at a time.
#pragma once

#include <optional>
#include <variant>

#include "kit/status/ServiceStatus.hpp"

namespace tidemark {

class StatusWatch {
 public:
  // The service went down; `level` is that of the reading that confirmed it.
  struct WentDown {
    StatusLevel level = StatusLevel::outage;
    bool operator==(const WentDown&) const = default;
  };
  struct CameBack {
    bool operator==(const CameBack&) const = default;
  };
  using Transition = std::variant<WentDown, CameBack>;

  // Feeds one reading's level. Degraded, partial and outage read as down, operational as up;
  // absent, maintenance and unknown say nothing and start the count again. The first usable
  // reading sets the state without a transition.
  std::optional<Transition> record(std::optional<StatusLevel> level);

  // A usable reading has set the state.
  bool hasRead() const { return isDown_.has_value(); }
  // The agreed state is down.
  bool isFailing() const { return isDown_.value_or(false); }

  bool operator==(const StatusWatch&) const = default;

 private:
  std::optional<bool> isDown_;   // the agreed state; absent before the first usable reading
  std::optional<bool> pending_;  // the state recent readings point to, when it differs
  int agreed_ = 0;               // readings in a row that pointed to `pending_`
};

}  // namespace tidemark
