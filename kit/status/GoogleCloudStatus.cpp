#include "kit/status/GoogleCloudStatus.hpp"

#include <algorithm>
#include <string>

#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::GoogleCloudStatus {

namespace {

// One incident of the feed, keys as Google writes them.
struct Product {
  std::optional<std::string> title;
};
struct Entry {
  std::optional<std::string> id, description, begin, end, modified, impact, severity, uri;
  std::optional<std::vector<Product>> products;
};

Entry entry(Lenient::Fields& o) {
  return {.id = o.text("id"),
          .description = o.text("external_desc"),
          .begin = o.text("begin"),
          .end = o.text("end"),
          .modified = o.text("modified"),
          .impact = o.text("status_impact"),
          .severity = o.text("severity"),
          .uri = o.text("uri"),
          .products = o.failableList("affected_products", [](Lenient::Fields& p) {
            return Product{.title = p.text("title")};
          })};
}

bool isWatched(std::string_view name, const std::vector<std::string_view>& watching) {
  std::string lower = Text::lowerCased(name);
  return std::ranges::any_of(
      watching, [&](std::string_view w) { return lower.starts_with(Text::lowerCased(w)); });
}

}  // namespace

StatusLevel levelOf(std::optional<std::string_view> impact,
                    std::optional<std::string_view> severity) {
  if (impact == "SERVICE_OUTAGE") return StatusLevel::outage;
  if (impact == "SERVICE_DISRUPTION") return StatusLevel::partial;
  if (impact == "SERVICE_INFORMATION") return StatusLevel::degraded;
  if (impact) return StatusLevel::unknown;
  if (severity == "high") return StatusLevel::outage;
  if (severity == "medium") return StatusLevel::partial;
  if (severity == "low") return StatusLevel::degraded;
  return StatusLevel::unknown;
}

std::optional<ServiceStatus> summary(std::string_view document,
                                     const std::vector<std::string_view>& watching, Date now) {
  auto entries = Lenient::decode(document, [](Lenient::Value& v) { return v.failableList(entry); });
  if (!entries) return std::nullopt;
  ServiceStatus status{.level = StatusLevel::operational, .checkedAt = now};
  for (const Entry& e : *entries) {
    if (std::optional<Date> modified = ISODate::parse(e.modified);
        modified && (!status.updatedAt || *modified > *status.updatedAt))
      status.updatedAt = modified;
    if (e.end) continue;  // over
    StatusLevel level = levelOf(e.impact, e.severity);
    bool touchesWatched = false;
    for (const Product& p : e.products.value_or(std::vector<Product>{})) {
      if (!p.title || !isWatched(*p.title, watching)) continue;
      touchesWatched = true;
      std::string name = Prose::oneLine(*p.title, 140);
      auto known = std::ranges::find(status.components, name, &StatusComponent::name);
      if (known == status.components.end())
        status.components.push_back({name, name, level, true});
      else
        known->level = std::max(known->level, level);
    }
    if (!touchesWatched) continue;
    status.incidents.push_back(
        {.id = e.id.value_or(""),
         .name = Prose::oneLine(e.description.value_or("Incident"), 140),
         .impact = level,
         .startedAt = ISODate::parse(e.begin),
         .url = e.uri ? std::optional(std::string(site) + *e.uri) : std::nullopt});
    status.level = std::max(status.level, level);
  }
  status.description = std::string(title(status.level));
  return status;
}

}  // namespace tidemark::GoogleCloudStatus
