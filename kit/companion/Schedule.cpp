#include "kit/companion/Schedule.hpp"

#include <algorithm>
#include <cmath>

namespace tidemark {

namespace {

// How far a stored last ask may lie ahead of the clock before the clock counts as turned back.
constexpr Seconds clockSlack = std::chrono::seconds(60);

// A failure that says the vendor is overloaded or out of reach: back off.
bool backsOff(const AccountUsage::Problem& problem) {
  if (std::holds_alternative<AccountUsage::Offline>(problem)) return true;
  if (auto* bad = std::get_if<AccountUsage::BadResponse>(&problem))
    return bad->status == 429 || (bad->status >= 500 && bad->status <= 599);
  return false;
}

// A failure only a new sign-in mends.
bool needsSignIn(const AccountUsage::Problem& problem) {
  return std::holds_alternative<AccountUsage::NotSignedIn>(problem) ||
         std::holds_alternative<AccountUsage::SignInExpired>(problem) ||
         std::holds_alternative<AccountUsage::Unauthorized>(problem) ||
         std::holds_alternative<AccountUsage::NotInstalled>(problem);
}

}  // namespace

std::optional<Date> Schedule::resetAfter(const Plan& plan, const std::vector<UsageLimit>& windows) {
  if (!plan.lastAsk || plan.wait > Seconds(0) || plan.waitsForSignIn) return std::nullopt;
  std::optional<Date> first;
  for (const auto& w : windows)
    if (w.resetsAt && *w.resetsAt > *plan.lastAsk && (!first || *w.resetsAt < *first))
      first = w.resetsAt;
  return first;
}

std::optional<Date> Schedule::dueAt(const Plan& plan, Date now) const {
  // A due time without the ask it counts from, or after an ask in the future, is no plan.
  if (!plan.nextAsk || !plan.lastAsk || *plan.lastAsk > now + clockSlack) return std::nullopt;
  // The longest any rule waits for this plan: its own wait up to a day, else the interval or
  // the hour of a sign-in problem.
  Seconds wait = std::isfinite(plan.wait.count()) ? plan.wait : Seconds(0);
  Seconds longest = std::max({interval_, longestWait, std::min(wait, longestRetryAfter)});
  return std::min({*plan.nextAsk, *plan.lastAsk + longest, now + longest});
}

std::optional<Date> Schedule::nextDue(const std::vector<Agent>& agents,
                                      const std::map<Agent, std::vector<UsageLimit>>& windows,
                                      Date now) const {
  std::optional<Date> earliest;
  for (Agent agent : agents) {
    auto it = plans_.find(agent);
    auto due = it == plans_.end() ? std::nullopt : dueAt(it->second, now);
    if (!due) return std::nullopt;
    Date next = *due;
    auto w = windows.find(agent);
    if (w != windows.end())
      if (auto reset = resetAfter(it->second, w->second)) next = std::min(next, *reset);
    if (!earliest || next < *earliest) earliest = next;
  }
  return earliest;
}

std::vector<Agent> Schedule::due(const std::vector<Agent>& agents, Date now,
                                 const std::map<Agent, std::vector<UsageLimit>>& windows,
                                 bool explicitRefresh) const {
  std::vector<Agent> out;
  for (Agent agent : agents) {
    auto it = plans_.find(agent);
    auto at = it == plans_.end() ? std::nullopt : dueAt(it->second, now);
    if (!at || *at <= now) {
      out.push_back(agent);
      continue;
    }
    const Plan& plan = it->second;
    auto w = windows.find(agent);
    auto reset = w == windows.end() ? std::nullopt : resetAfter(plan, w->second);
    bool resetPassed = reset && *reset <= now;
    bool refreshAllowed = explicitRefresh && plan.wait == Seconds(0) && !plan.waitsForSignIn &&
                          plan.lastAsk && now - *plan.lastAsk > refreshAfter;
    if (resetPassed || refreshAllowed) out.push_back(agent);
  }
  return out;
}

void Schedule::asked(Agent agent, const AccountUsage::Result& result, Date now) {
  Plan& plan = plans_[agent];
  plan.lastAsk = now;
  plan.waitsForSignIn = false;
  if (result || !(backsOff(result.error()) || needsSignIn(result.error()))) {
    plan.wait = Seconds(0);
    plan.nextAsk = now + interval_;
    return;
  }
  if (needsSignIn(result.error())) {
    plan.wait = Seconds(0);
    plan.waitsForSignIn = true;
    plan.nextAsk = now + longestWait;
    return;
  }
  plan.wait =
      std::min<Seconds>(plan.wait > Seconds(0) ? plan.wait * 2 : interval_ * 2, longestWait);
  if (auto* bad = std::get_if<AccountUsage::BadResponse>(&result.error());
      bad && bad->retryAfter && !std::isnan(*bad->retryAfter))
    plan.wait = std::clamp(Seconds(*bad->retryAfter), plan.wait, longestRetryAfter);
  plan.nextAsk = now + plan.wait;
}

void Schedule::signInChanged(Agent agent) {
  auto it = plans_.find(agent);
  if (it != plans_.end() && it->second.waitsForSignIn) it->second.nextAsk.reset();
}

}  // namespace tidemark
