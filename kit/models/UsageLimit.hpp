// One quota window of one agent, as read from its source, and the window arithmetic that judges
// a stored window against the present.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

struct UsageLimit {
  Agent agent = Agent::claude;
  std::string title;                    // "5h", "Weekly · all models", "Extra usage", ...
  double percentUsed = 0;               // 0 to 100
  std::optional<Date> resetsAt;         // when the window starts over; absent for no reset
  std::optional<double> windowLength;   // seconds; absent when the source does not say
  std::optional<std::string> fullName;  // full name of the model or feature of a scoped window
  // Why the window is at its limit ("usage limit reached"), as the agent said when it refused a
  // turn; absent while it is not known to be reached.
  std::optional<std::string> reachedReason;
  // The account the window belongs to where the agent has several (the e-mail signed in, else
  // the label of its home); absent for the only account.
  std::optional<std::string> account;
  // The user's short label for that account's home ("work"), where it has one and `account` is
  // something else (the e-mail).
  std::optional<std::string> accountLabel;
  // The machine whose reading gave the window, where another one did ("devbox"); absent for
  // this machine's.
  std::optional<std::string> host;

  // The agent's raw value, "|", the title: how the configuration remembers chosen windows; with
  // an account, ":" and the account after the raw value ("claude:work@example.com|5h").
  std::string id() const;
  // What names the account in a row or a line: the label, else the account; absent for the
  // only account.
  std::optional<std::string> accountName() const;
  // The title names a window scoped to one model or feature (it contains " · ").
  bool isScoped() const;
  // The reset lies strictly before `date`; a window without a reset never rolls over.
  bool hasRolledOver(Date date) const;
  // When the window that is current at `now` ends, where that can be told: the reset itself
  // while it lies ahead; after it, the next point of the grid of windowLength laid from the old
  // reset, provided the agent was active after that reset.
  std::optional<Date> currentWindowEnd(Date now, std::optional<Date> activeSince) const;

  bool operator==(const UsageLimit&) const = default;
};

// The windows in window order: shortest length first (no length last), unscoped before scoped,
// then input order.
std::vector<UsageLimit> sortedByWindow(std::vector<UsageLimit> limits);

void PrintTo(const UsageLimit& limit, std::ostream* os);

}  // namespace tidemark

template <>
struct std::hash<tidemark::UsageLimit> {
  size_t operator()(const tidemark::UsageLimit& l) const noexcept;
};
