#include "kit/status/ServiceStatus.hpp"

#include "kit/support/ISODate.hpp"

namespace tidemark {

namespace {

struct LevelInfo {
  std::string_view rawValue;
  std::string_view title;
};

constexpr std::array<LevelInfo, 6> levels = {{
    {"operational", "Operational"},
    {"maintenance", "Under maintenance"},
    {"unknown", "Status unknown"},
    {"degraded", "Degraded performance"},
    {"partial", "Partial outage"},
    {"outage", "Major outage"},
}};

const LevelInfo& infoOf(StatusLevel level) {
  return levels[static_cast<size_t>(level)];
}

std::string optionalDate(const std::optional<Date>& date) {
  return date ? ISODate::format(*date) : "none";
}

}  // namespace

std::string_view rawValue(StatusLevel level) {
  return infoOf(level).rawValue;
}

std::optional<StatusLevel> statusLevelFromRawValue(std::string_view text) {
  for (StatusLevel level : allStatusLevels)
    if (rawValue(level) == text) return level;
  return std::nullopt;
}

std::string_view title(StatusLevel level) {
  return infoOf(level).title;
}

bool isIssue(StatusLevel level) {
  return level == StatusLevel::degraded || level == StatusLevel::partial ||
         level == StatusLevel::outage;
}

std::vector<StatusComponent> ServiceStatus::watched() const {
  std::vector<StatusComponent> out;
  for (const auto& c : components)
    if (c.isWatched) out.push_back(c);
  return out;
}

std::optional<std::string> ServiceStatus::detail() const {
  std::string names;
  for (const auto& c : components) {
    if (!c.isWatched || !isIssue(c.level)) continue;
    if (!names.empty()) names += ", ";
    names += c.name;
  }
  if (!names.empty()) return names;
  if (!incidents.empty()) return incidents.front().name;
  return std::nullopt;
}

std::optional<ServiceIssue> ServiceStatus::issue() const {
  if (!isIssue(level)) return std::nullopt;
  return ServiceIssue{.degraded = level == StatusLevel::degraded,
                      .title = std::string(title(level)),
                      .detail = detail()};
}

std::map<Agent, ServiceIssue> issues(const std::map<Agent, ServiceStatus>& statuses) {
  std::map<Agent, ServiceIssue> out;
  for (const auto& [agent, status] : statuses)
    if (auto issue = status.issue()) out.emplace(agent, std::move(*issue));
  return out;
}

void PrintTo(StatusLevel level, std::ostream* os) {
  *os << rawValue(level);
}

void PrintTo(const StatusComponent& c, std::ostream* os) {
  *os << "{" << c.id << " \"" << c.name << "\" " << rawValue(c.level)
      << (c.isWatched ? " watched" : "") << "}";
}

void PrintTo(const Incident& i, std::ostream* os) {
  *os << "{" << i.id << " \"" << i.name << "\" " << rawValue(i.impact) << " started "
      << optionalDate(i.startedAt) << " " << i.url.value_or("no url") << "}";
}

void PrintTo(const ServiceStatus& s, std::ostream* os) {
  *os << "{level " << rawValue(s.level) << ", description "
      << (s.description ? "\"" + *s.description + "\"" : "none") << ", components [";
  for (const auto& c : s.components) PrintTo(c, os);
  *os << "], incidents [";
  for (const auto& i : s.incidents) PrintTo(i, os);
  *os << "], updated " << optionalDate(s.updatedAt) << ", checked " << ISODate::format(s.checkedAt)
      << (s.isFallback ? ", fallback" : "") << "}";
}

}  // namespace tidemark
