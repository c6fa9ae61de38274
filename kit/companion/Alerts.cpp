#include "kit/companion/Alerts.hpp"

#include <algorithm>
#include <cmath>

#include "kit/models/Format.hpp"

namespace tidemark {

std::string Alert::line() const {
  return body.empty() ? summary : summary + " · " + body;
}

namespace Alerts {
namespace {

using Window = AlertState::Window;

std::string windowName(Agent agent, std::string_view windowTitle) {
  return std::string(title(agent)) + " · " + std::string(windowTitle);
}

// The window's title after its account's name, for a window of one of several accounts.
std::string titleWithAccount(const UsageLimit& limit) {
  auto account = limit.accountName();
  return account ? *account + " · " + limit.title : limit.title;
}

Alert reached(const UsageLimit& limit, bool critical, Date now) {
  Alert alert{.kind = Alert::Kind::reached,
              .agent = limit.agent,
              .windowId = limit.id(),
              .summary = windowName(limit.agent, titleWithAccount(limit)) + " at " +
                         Format::percent(limit.percentUsed),
              .url = std::string(info(limit.agent).usagePage),
              .critical = critical};
  if (limit.resetsAt && *limit.resetsAt > now)
    alert.body = "resets in " + Format::shortDuration((*limit.resetsAt - now).count(), false);
  return alert;
}

Alert startedOver(Agent agent, std::string_view windowTitle, std::string windowId,
                  const Window& before) {
  return {.kind = Alert::Kind::startedOver,
          .agent = agent,
          .windowId = std::move(windowId),
          .summary = windowName(agent, windowTitle) + " started over",
          .body = "was at " + Format::percent(before.percent),
          .url = std::string(info(agent).usagePage)};
}

// The cycle that `before` saw has ended: its reset has passed, or the window now resets much
// later than it did.
bool hasStartedOver(const Window& before, const std::optional<Date>& resetsAt, Date now) {
  if (!before.resetsAt) return false;
  if (*before.resetsAt < now) return true;
  return resetsAt && *resetsAt - *before.resetsAt > cycleTolerance;
}

bool wasAtLeast(const Window& before, const std::vector<double>& levels) {
  return !levels.empty() && before.percent >= levels.front();
}

// The highest of `levels` (ascending) that `percent` has reached.
std::optional<double> reachedLevel(double percent, const std::vector<double>& levels) {
  std::optional<double> level;
  for (double l : levels)
    if (percent >= l) level = l;
  return level;
}

std::vector<double> usableLevels(const std::vector<double>& levels) {
  std::vector<double> usable;
  for (double l : levels)
    if (std::isfinite(l)) usable.push_back(l);
  std::ranges::sort(usable);
  return usable;
}

// Step 1: each window of the pass, once per id.
void decideWindow(const UsageLimit& limit, const std::vector<double>& levels, Date now,
                  Decision& d) {
  auto [entry, fresh] = d.state.windows.try_emplace(limit.id());
  Window& window = entry->second;
  if (!fresh && hasStartedOver(window, limit.resetsAt, now)) {
    if (wasAtLeast(window, levels))
      d.alerts.push_back(startedOver(limit.agent, titleWithAccount(limit), limit.id(), window));
    window = {};
  }
  // A window whose reset has passed stands at 0 % until a reading of its next cycle arrives.
  const bool rolledOver = limit.hasRolledOver(now);
  if (!rolledOver) window.resetsAt = limit.resetsAt;
  window.percent = rolledOver || !std::isfinite(limit.percentUsed) ? 0 : limit.percentUsed;
  auto level = reachedLevel(window.percent, levels);
  if (level && (!window.notifiedLevel || *window.notifiedLevel < *level)) {
    d.alerts.push_back(reached(limit, levels.size() > 1 && *level == levels.back(), now));
    window.notifiedLevel = level;
  }
}

// Step 2: windows the pass did not show (an account window is dropped once its reset passes)
// still start over when their reset passes; their record then says nothing more and goes.
void decideAbsentWindows(const std::set<std::string>& shown, const std::vector<double>& levels,
                         Date now, Decision& d) {
  for (auto it = d.state.windows.begin(); it != d.state.windows.end();) {
    const auto& [id, window] = *it;
    if (shown.contains(id) || !hasStartedOver(window, std::nullopt, now)) {
      ++it;
      continue;
    }
    // The id: the agent, ":" and the account for one of several, "|", the title.
    const std::string_view text = id;
    const auto bar = text.find('|');
    const std::string_view owner = text.substr(0, bar);
    const auto colon = owner.find(':');
    const auto agent = agentFromRawValue(owner.substr(0, colon));
    std::string windowTitle(bar == std::string::npos ? "" : text.substr(bar + 1));
    if (colon != std::string_view::npos)
      windowTitle = std::string(owner.substr(colon + 1)) + " · " + windowTitle;
    if (agent && bar != std::string::npos && wasAtLeast(window, levels))
      d.alerts.push_back(startedOver(*agent, windowTitle, id, window));
    it = d.state.windows.erase(it);
  }
}

Alert serviceAlert(Agent agent, const ServiceState& service) {
  const bool down = service.isDown;
  Alert alert{.kind = down ? Alert::Kind::wentDown : Alert::Kind::cameBack,
              .agent = agent,
              .summary = std::string(title(agent)) + (down ? " · service down" : " · service back"),
              .url = std::string(info(agent).statusPage)};
  if (service.status) {
    alert.body = title(service.status->level);
    if (auto detail = service.status->detail(); down && detail) alert.body += " · " + *detail;
  }
  return alert;
}

// Step 3: each service once down, once back.
void decideService(Agent agent, const ServiceState& service, Decision& d) {
  const bool told = d.state.servicesDown.contains(agent);
  if (service.isDown == told) return;
  d.alerts.push_back(serviceAlert(agent, service));
  if (service.isDown)
    d.state.servicesDown.insert(agent);
  else
    d.state.servicesDown.erase(agent);
}

}  // namespace

Decision decide(const AlertState& notified, const std::vector<UsageLimit>& limits,
                const std::map<Agent, ServiceState>& services, const std::vector<double>& levels,
                Date now) {
  Decision d{.alerts = {}, .state = notified};
  const auto usable = usableLevels(levels);
  std::set<std::string> shown;
  for (const auto& limit : limits)
    if (shown.insert(limit.id()).second) decideWindow(limit, usable, now, d);
  decideAbsentWindows(shown, usable, now, d);
  for (Agent agent : allAgents)
    if (auto it = services.find(agent); it != services.end()) decideService(agent, it->second, d);
  return d;
}

Decision waits(const AlertState& notified, const std::vector<Conversation>& conversations) {
  Decision decision{.state = notified};
  decision.state.waiting.clear();
  for (const Conversation& c : conversations) {
    if (!c.waitingFor) continue;
    std::string key = std::string(rawValue(c.agent)) + "|" + c.id + "|" + *c.waitingFor +
                      (c.host ? "|" + *c.host : "");
    decision.state.waiting.insert(key);
    if (notified.waiting.contains(key)) continue;
    decision.alerts.push_back({.kind = Alert::Kind::waiting,
                               .agent = c.agent,
                               .summary = std::string(title(c.agent)) + " is waiting for you",
                               .body = *c.waitingFor +
                                       (c.project.empty() ? "" : " · " + c.project) +
                                       (c.host ? " · on " + *c.host : ""),
                               .url = c.focusURL()});
  }
  return decision;
}

}  // namespace Alerts

void PrintTo(const Alert& alert, std::ostream* os) {
  static constexpr const char* kinds[] = {"reached", "startedOver", "wentDown", "cameBack"};
  *os << kinds[static_cast<int>(alert.kind)] << " \"" << alert.line() << "\" → " << alert.url;
}

}  // namespace tidemark
