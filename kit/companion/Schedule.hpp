// When the daemon asks each agent's account again. The vendors answer "asked too often" quickly
// and for long when they are polled often, so an account is never asked more often than the
// interval:
//   - after a good answer (or one that did not decode), again after the interval;
//   - after "asked too often", "no answer (5xx)" or "offline", after twice the last wait (the
//     interval the first time), up to 60 minutes, or as long as a Retry-After header said, up
//     to a day;
//   - after "not signed in", "sign-in expired", "sign in to the agent again" or "not
//     installed", only when the agent's sign-in changes (`signInChanged`) or after 60 minutes;
//   - once more at once when one of the account's windows has reset since the last ask;
//   - an explicit refresh asks when the last ask is over 60 seconds old, except while backing
//     off after a failure.
// A plan read back from daemon.json is held to the same caps: no wait stored by an older
// version, a damaged file or a wrong clock lasts longer than its cap from the last ask or from
// now. A last ask in the future means the clock was wrong then or is now: asked again at once.
// A plain value per daemon; the daemon keeps it in daemon.json across restarts.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/models/Agent.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

class Schedule {
 public:
  // The plan for one agent's account.
  struct Plan {
    std::optional<Date> lastAsk;  // when it was last asked
    std::optional<Date> nextAsk;  // when it is due; absent: at once
    Seconds wait{0};              // the wait after the last failure; 0 after a success
    bool waitsForSignIn = false;  // asked again when the sign-in changes

    bool operator==(const Plan&) const = default;
  };

  static constexpr Seconds longestWait = std::chrono::minutes(60);
  // The longest a vendor's explicit Retry-After holds the account back.
  static constexpr Seconds longestRetryAfter = std::chrono::hours(24);
  static constexpr Seconds refreshAfter = std::chrono::seconds(60);

  explicit Schedule(Seconds interval = std::chrono::minutes(10)) : interval_(interval) {}
  void setInterval(Seconds interval) { interval_ = interval; }

  // The accounts of `agents` to ask at `now`; `windows` are the windows each last gave.
  // With `explicitRefresh` the rule for a user's refresh applies too.
  std::vector<Agent> due(const std::vector<Agent>& agents, Date now,
                         const std::map<Agent, std::vector<UsageLimit>>& windows,
                         bool explicitRefresh = false) const;
  // The earliest time one of `agents` falls due (for the daemon's sleep); absent when one is
  // due at once.
  std::optional<Date> nextDue(const std::vector<Agent>& agents,
                              const std::map<Agent, std::vector<UsageLimit>>& windows,
                              Date now) const;

  // What the ask at `now` gave.
  void asked(Agent agent, const AccountUsage::Result& result, Date now);
  // The agent's sign-in file changed: one that waits for it is asked at once.
  void signInChanged(Agent agent);

  const std::map<Agent, Plan>& plans() const { return plans_; }
  void setPlans(std::map<Agent, Plan> plans) { plans_ = std::move(plans); }

 private:
  // The first reset among `windows` after the last ask: asking again then is worth it.
  static std::optional<Date> resetAfter(const Plan& plan, const std::vector<UsageLimit>& windows);
  // When `plan` falls due as seen at `now`, its caps applied; absent: at once.
  std::optional<Date> dueAt(const Plan& plan, Date now) const;
  Seconds interval_;
  std::map<Agent, Plan> plans_;
};

}  // namespace tidemark
