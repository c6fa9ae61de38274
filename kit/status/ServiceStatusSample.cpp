// The statuses that previews show: Claude and Cursor in good health, Codex with a partial
// outage of its API and one open incident.
#include "kit/status/ServiceStatus.hpp"

namespace tidemark {

namespace {

StatusComponent component(std::string name, StatusLevel level, bool watched = false) {
  return {name, name, level, watched};
}

constexpr auto ok = StatusLevel::operational;

}  // namespace

ServiceStatus ServiceStatus::sample(Agent agent, Date now) {
  ServiceStatus s;
  s.checkedAt = now - Seconds(40);
  s.isFallback = false;
  switch (agent) {
    case Agent::claude:
      s.level = ok;
      s.description = "All Systems Operational";
      s.updatedAt = now - Seconds(3600);
      s.components = {component("claude.ai", ok),
                      component("Claude Console (console.anthropic.com)", ok),
                      component("Claude API (api.anthropic.com)", ok, true),
                      component("Claude Code", ok, true),
                      component("Claude Cowork", ok),
                      component("Claude for Government", ok)};
      break;
    case Agent::codex:
      s.level = StatusLevel::partial;
      s.description = "Partial System Outage";
      s.updatedAt = now - Seconds(480);
      s.components = {component("Responses", StatusLevel::degraded), component("Codex Web", ok),
                      component("Codex API", StatusLevel::partial, true),
                      component("Chat Completions", ok)};
      s.incidents = {{"9xz4", "Elevated errors for multiple models", StatusLevel::partial,
                      now - Seconds(1320), "https://stspg.io/9xz4"}};
      break;
    case Agent::cursor:
      s.level = ok;
      s.description = "All Systems Operational";
      s.updatedAt = now - Seconds(172800);
      s.components = {component("CLI", ok, true), component("IDE", ok, true),
                      component("Cloud Agents", ok), component("cursor.com", ok)};
      break;
  }
  return s;
}

std::map<Agent, ServiceStatus> ServiceStatus::sampleAll(Date now) {
  std::map<Agent, ServiceStatus> out;
  for (Agent agent : allAgents) out.emplace(agent, sample(agent, now));
  return out;
}

}  // namespace tidemark
