// Snapshot::sample: the fixed example document of previews and placeholders.
#include "kit/models/Snapshot.hpp"

namespace tidemark {

namespace {

// The one placeholder address of all three identities.
constexpr const char* sampleEmail = "you@example.com";

}  // namespace

Snapshot Snapshot::sample(Date now) {
  auto at = [now](double seconds) { return now + Seconds(seconds); };
  const std::string spark = "GPT-5.3-Codex-Spark";
  Snapshot s;
  s.limits = {
      {Agent::claude, "5h", 0.4, at(14400), 18000, std::nullopt},
      {Agent::claude, "Weekly \u00B7 all models", 8, at(90000), 604800, std::nullopt},
      {Agent::claude, "Weekly \u00B7 Fable", 9, at(90000), 604800, std::nullopt},
      {Agent::claude, "Extra usage", 31, std::nullopt, std::nullopt, std::nullopt},
      {Agent::codex, "5h", 46, at(7200), 18000, std::nullopt},
      {Agent::codex, "5h \u00B7 Spark", 12, at(10800), 18000, spark},
      {Agent::codex, "Weekly", 91, at(345600), 604800, std::nullopt},
      {Agent::codex, "Weekly \u00B7 Spark", 5, at(432000), 604800, spark},
      {Agent::cursor, "Monthly", 63.5, at(795600), 2592000, std::nullopt},
      {Agent::cursor, "On-demand", 24, at(795600), 2592000, std::nullopt},
  };
  s.conversations = {
      {Agent::claude, "1", "Port the reader into the package and pin the file shapes", "tidemark",
       true, 1, 41, 410000, "Fable 5.1", "high", "main", std::nullopt, at(0)},
      {Agent::codex, "2", "Fix the appcast feed on the site", "tidemark", true, 2, 22, 220000,
       "GPT-5", "medium", "site", std::nullopt, at(-60)},
      {Agent::cursor, "5", "Rename the settings pane and its tests", "driftnote", true, 5,
       std::nullopt, std::nullopt, "Composer", "high", std::nullopt, std::nullopt, at(-240)},
      {Agent::claude, "3", "Done: the landing page builds as a static export.", "driftnote", false,
       3, 31, 310000, "Opus 5", "medium", "site", std::nullopt, at(-600)},
      {Agent::codex, "4", "Waiting on review of release script", "driftnote", false, 4, 64, 640000,
       "GPT-5", "high", "release", std::nullopt, at(-1200)},
  };
  s.lastWritten = {{Agent::claude, now}, {Agent::codex, at(-120)}, {Agent::cursor, now}};
  s.readAt = now;
  for (Agent agent : allAgents) s.accounts[agent] = AccountStatus{now, std::nullopt};
  s.credits = {{Agent::codex, Credits{12.4, "USD", false}}};
  s.identities = {
      {Agent::claude, Identity{"Max 20x", sampleEmail, std::nullopt}},
      {Agent::codex, Identity{"Pro Lite", sampleEmail, "Your Name"}},
      {Agent::cursor, Identity{"Pro", sampleEmail, std::nullopt}},
  };
  return s;
}

}  // namespace tidemark
