// The statuses that previews show: Claude, Cursor and Copilot in good health, Codex with a partial
// outage of its API and one open incident.
#include "kit/status/ServiceStatus.hpp"

namespace tidemark {

namespace {

constexpr auto ok = StatusLevel::operational;

struct SampleComponent {
  std::string_view name;
  StatusLevel level;
  bool watched = false;
};

struct SampleIncident {
  std::string_view id, name;
  StatusLevel impact;
  double secondsAgo;
  std::string_view url;
};

// One agent's sample page; times are seconds before the preview's `now`.
struct Sample {
  Agent agent;
  StatusLevel level;
  std::string_view description;
  double updatedSecondsAgo;
  std::vector<SampleComponent> components;
  std::vector<SampleIncident> incidents = {};
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = {
      {Agent::claude,
       ok,
       "All Systems Operational",
       3600,
       {{"claude.ai", ok},
        {"Claude Console (console.anthropic.com)", ok},
        {"Claude API (api.anthropic.com)", ok, true},
        {"Claude Code", ok, true},
        {"Claude Cowork", ok},
        {"Claude for Government", ok}}},
      {Agent::codex,
       StatusLevel::partial,
       "Partial System Outage",
       480,
       {{"Responses", StatusLevel::degraded},
        {"Codex Web", ok},
        {"Codex API", StatusLevel::partial, true},
        {"Chat Completions", ok}},
       {{"9xz4", "Elevated errors for multiple models", StatusLevel::partial, 1320,
         "https://stspg.io/9xz4"}}},
      {Agent::cursor,
       ok,
       "All Systems Operational",
       172800,
       {{"CLI", ok, true}, {"IDE", ok, true}, {"Cloud Agents", ok}, {"cursor.com", ok}}},
      {Agent::gemini,
       ok,
       "All Systems Operational",
       7200,
       {{"Gemini", ok, true}, {"Vertex AI", ok}}},
      {Agent::copilot,
       ok,
       "All Systems Operational",
       5400,
       {{"Git Operations", ok}, {"API Requests", ok}, {"Actions", ok}, {"Copilot", ok, true}}},
  };
  return all;
}

}  // namespace

ServiceStatus ServiceStatus::sample(Agent agent, Date now) {
  ServiceStatus s;
  s.checkedAt = now - Seconds(40);
  s.isFallback = false;
  for (const Sample& sample : samples()) {
    if (sample.agent != agent) continue;
    s.level = sample.level;
    s.description = std::string(sample.description);
    s.updatedAt = now - Seconds(sample.updatedSecondsAgo);
    for (const SampleComponent& c : sample.components)
      s.components.push_back({std::string(c.name), std::string(c.name), c.level, c.watched});
    for (const SampleIncident& i : sample.incidents)
      s.incidents.push_back({std::string(i.id), std::string(i.name), i.impact,
                             now - Seconds(i.secondsAgo), std::string(i.url)});
  }
  return s;
}

std::map<Agent, ServiceStatus> ServiceStatus::sampleAll(Date now) {
  std::map<Agent, ServiceStatus> out;
  for (Agent agent : allAgents) out.emplace(agent, sample(agent, now));
  return out;
}

}  // namespace tidemark
