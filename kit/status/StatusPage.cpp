#include "kit/status/StatusPage.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"
#include "kit/support/Trim.hpp"

namespace tidemark::StatusPage {

namespace {

// The keys of the summary document that are read; all others are ignored.
struct ComponentObject {
  std::optional<std::string> id, name, status;
  std::optional<int64_t> position;
  std::optional<bool> group;
  std::optional<std::string> groupId;  // the group heading this component sits under
};

struct IncidentObject {
  std::optional<std::string> id, name, impact, startedAt, createdAt, shortlink;
};

struct PageStatus {
  std::optional<std::string> indicator, description;
};

struct Summary {
  std::optional<std::string> updatedAt;
  std::optional<PageStatus> status;
  std::vector<ComponentObject> components;
  std::vector<IncidentObject> incidents;
};

ComponentObject componentObject(Lenient::Fields& o) {
  ComponentObject c{.id = o.text("id"),
                    .name = o.text("name"),
                    .status = o.text("status"),
                    .position = o.integer("position"),
                    .group = o.boolean("group")};
  // "group_id" only refines the order; one of an odd type is ignored rather than costing the
  // component.
  if (auto raw = o.raw("group_id"); raw && raw->is_string())
    c.groupId = std::string(std::string_view(*raw));
  return c;
}

IncidentObject incidentObject(Lenient::Fields& o) {
  return {.id = o.text("id"),
          .name = o.text("name"),
          .impact = o.text("impact"),
          .startedAt = o.text("started_at"),
          .createdAt = o.text("created_at"),
          .shortlink = o.text("shortlink")};
}

PageStatus pageStatus(Lenient::Fields& o) {
  return {.indicator = o.text("indicator"), .description = o.text("description")};
}

std::optional<std::string> updatedAt(Lenient::Fields& o) {
  return o.text("updated_at");
}

Summary summaryDocument(Lenient::Fields& o) {
  return {
      .updatedAt = o.record("page", updatedAt).value_or(std::nullopt),
      .status = o.record("status", pageStatus),
      .components =
          o.failableList("components", componentObject).value_or(std::vector<ComponentObject>{}),
      .incidents =
          o.failableList("incidents", incidentObject).value_or(std::vector<IncidentObject>{})};
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A link that can be followed: a scheme, then text without blanks, controls or the characters
// that no URL may hold unescaped.
bool isURL(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c <= 0x20 || c >= 0x7F || std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos)
      return false;
    if (c == '%' &&
        (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return false;
  }
  return true;
}

struct Placed {
  StatusComponent component;
  std::optional<std::string> groupId;
};

// The components that name something, with their levels and watched marks.
std::vector<Placed> components(const Summary& summary, const std::vector<std::string>& watching) {
  std::vector<Placed> out;
  for (const auto& object : summary.components) {
    if (object.group == true || !object.id || !object.name) continue;
    std::string name = Trim::whitespaceAndLineBreaks(*object.name);
    if (name.empty()) continue;
    std::string lower = Text::lowerCased(name);
    bool watched = std::ranges::any_of(
        watching, [&](const std::string& beginning) { return lower.starts_with(beginning); });
    out.push_back({{*object.id, name, levelOfComponent(object.status), watched}, object.groupId});
  }
  return out;
}

constexpr int64_t noPosition = std::numeric_limits<int64_t>::max();

// The page's display order. Components sort by position; a component inside a group
// sorts by its group's position first and then by its own, since positions start again inside
// each group. Without any position the document order stays.
void order(std::vector<Placed>& placed, const Summary& summary) {
  bool anyPosition = std::ranges::any_of(
      summary.components, [](const ComponentObject& c) { return c.position.has_value(); });
  if (!anyPosition) return;
  std::map<std::string, int64_t, std::less<>> positions;  // the first object of an id counts
  for (const auto& object : summary.components)
    if (object.id) positions.emplace(*object.id, object.position.value_or(noPosition));
  auto positionOf = [&](const std::string& id) {
    auto it = positions.find(id);
    return it == positions.end() ? noPosition : it->second;
  };
  // (the top-level position, the position inside the group; top level comes first)
  auto key = [&](const Placed& p) -> std::pair<int64_t, int64_t> {
    if (p.groupId && positions.contains(*p.groupId))
      return {positionOf(*p.groupId), positionOf(p.component.id)};
    return {positionOf(p.component.id), std::numeric_limits<int64_t>::min()};
  };
  std::ranges::stable_sort(placed, {}, key);
}

std::vector<Incident> incidents(const Summary& summary) {
  std::vector<Incident> out;
  for (const auto& object : summary.incidents) {
    if (!object.id || !object.name) continue;
    std::string name = Trim::whitespaceAndLineBreaks(*object.name);
    if (name.empty()) continue;
    auto started = ISODate::parse(object.startedAt);
    if (!started) started = ISODate::parse(object.createdAt);
    std::optional<std::string> url;
    if (object.shortlink && isURL(*object.shortlink)) url = object.shortlink;
    out.push_back(
        {*object.id, Prose::oneLine(name, 140), levelOfPage(object.impact), started, url});
  }
  return out;
}

}  // namespace

StatusLevel levelOfComponent(std::optional<std::string_view> word) {
  if (!word) return StatusLevel::unknown;
  std::string w = asciiLowercased(*word);
  if (w == "operational") return StatusLevel::operational;
  if (w == "degraded_performance") return StatusLevel::degraded;
  if (w == "partial_outage") return StatusLevel::partial;
  if (w == "major_outage" || w == "full_outage") return StatusLevel::outage;
  if (w == "under_maintenance") return StatusLevel::maintenance;
  return StatusLevel::unknown;
}

StatusLevel levelOfPage(std::optional<std::string_view> word) {
  if (!word) return StatusLevel::unknown;
  std::string w = asciiLowercased(*word);
  if (w == "none") return StatusLevel::operational;
  if (w == "minor") return StatusLevel::degraded;
  if (w == "major") return StatusLevel::partial;
  if (w == "critical") return StatusLevel::outage;
  if (w == "maintenance") return StatusLevel::maintenance;
  return StatusLevel::unknown;
}

std::optional<ServiceStatus> summary(std::string_view document,
                                     const std::vector<std::string_view>& watching, Date now) {
  std::optional<Summary> decoded = Lenient::decode(document, summaryDocument);
  if (!decoded) return std::nullopt;
  std::vector<std::string> beginnings;
  for (auto w : watching) beginnings.push_back(Text::lowerCased(w));

  std::vector<Placed> placed = components(*decoded, beginnings);
  order(placed, *decoded);
  if (placed.empty() && !decoded->status) return std::nullopt;

  ServiceStatus status;
  for (auto& p : placed) status.components.push_back(std::move(p.component));
  std::vector<StatusComponent> watched = status.watched();
  StatusLevel pageLevel = levelOfPage(decoded->status ? decoded->status->indicator : std::nullopt);
  status.level = pageLevel;
  if (!watched.empty()) status.level = std::ranges::max(watched, {}, &StatusComponent::level).level;
  if (decoded->status && decoded->status->description)
    status.description = Trim::whitespaceAndLineBreaks(*decoded->status->description);
  status.incidents = incidents(*decoded);
  status.updatedAt = ISODate::parse(decoded->updatedAt);
  status.checkedAt = now;
  status.isFallback = watched.empty();
  return status;
}

}  // namespace tidemark::StatusPage
