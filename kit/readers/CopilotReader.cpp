#include "kit/readers/CopilotReader.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"

namespace fs = std::filesystem;

namespace tidemark::CopilotReader {

namespace {

using Lenient::Fields;

// One of the answer's "quota_snapshots".
struct Snapshot {
  std::optional<double> entitlement;
  std::optional<double> remaining;
  std::optional<double> percentRemaining;
  std::optional<bool> unlimited;
};

Snapshot snapshot(Fields& o) {
  return {.entitlement = o.number("entitlement"),
          .remaining = o.number("remaining"),
          .percentRemaining = o.number("percent_remaining"),
          .unlimited = o.boolean("unlimited")};
}

struct Snapshots {
  std::optional<Snapshot> premium;
};

Snapshots snapshots(Fields& o) {
  return {.premium = o.record("premium_interactions", snapshot)};
}

// The user answer of "copilot_internal/user".
struct User {
  std::optional<std::string> login;
  std::optional<std::string> plan;
  std::optional<std::string> resetDateUTC;  // "2027-02-01T00:00:00.000Z"
  std::optional<std::string> resetDate;     // "2027-02-01"
  std::optional<bool> billedByUse;
  std::optional<Snapshots> snapshots;
};

User user(Fields& o) {
  return {.login = o.text("login"),
          .plan = o.text("copilot_plan"),
          .resetDateUTC = o.text("quota_reset_date_utc"),
          .resetDate = o.text("quota_reset_date"),
          .billedByUse = o.boolean("token_based_billing"),
          .snapshots = o.record("quota_snapshots", snapshots)};
}

// One entry of the cache file's "copilotUserCache".
struct CacheEntry {
  std::optional<std::string> retrievedAt;
  std::optional<simdjson::dom::element> response;
};

CacheEntry cacheEntry(Fields& o) {
  return {.retrievedAt = o.text("retrievedAt"), .response = o.raw("response")};
}

// Copilot CLI's names of its plans, where GitHub's identifier says something else.
std::optional<std::string> planName(const std::optional<std::string>& raw) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"individual", "Pro"}, {"individual_pro", "Pro+"}, {"edu", "Student"}};
  if (raw)
    if (auto it = names.find(*raw); it != names.end()) return it->second;
  return Reading::planName(raw);
}

std::optional<Date> resetOf(const User& u) {
  if (auto utc = ISODate::parse(u.resetDateUTC)) return utc;
  if (u.resetDate) return ISODate::parse(*u.resetDate + "T00:00:00Z");
  return std::nullopt;
}

// The percent used of a limited snapshot: what its percent remaining leaves, else its remaining
// share of the entitlement.
std::optional<double> percentUsed(const Snapshot& s) {
  std::optional<double> used;
  if (s.percentRemaining)
    used = 100 - *s.percentRemaining;
  else if (s.entitlement && *s.entitlement > 0 && s.remaining)
    used = 100 * (1 - *s.remaining / *s.entitlement);
  if (used) used = std::clamp(*used, 0.0, 100.0);
  return used;
}

Reading readingOf(const User& u) {
  Reading reading;
  reading.identity.plan = planName(u.plan);
  reading.identity.name = u.login;
  if (!u.snapshots || !u.snapshots->premium) return reading;
  const Snapshot& premium = *u.snapshots->premium;
  bool unlimited = premium.unlimited.value_or(false);
  if (!unlimited)
    if (std::optional<double> used = percentUsed(premium))
      reading.limits.push_back({.agent = Agent::copilot,
                                .title = std::string(premiumTitle),
                                .percentUsed = *used,
                                .resetsAt = resetOf(u)});
  if (u.billedByUse.value_or(false) && (unlimited || premium.remaining))
    reading.credits =
        Credits{.balance = unlimited ? std::nullopt : premium.remaining, .isUnlimited = unlimited};
  return reading;
}

}  // namespace

fs::path userCacheFile(const fs::path& home) {
  constexpr std::string_view name = "copilot-user-cache.json";
  if (const char* moved = std::getenv("COPILOT_CACHE_HOME"); moved && moved[0] == '/')
    return fs::path(moved) / name;
  return home / ".cache/copilot" / name;
}

std::optional<Reading> readingFromUser(std::string_view json) {
  std::optional<User> u = Lenient::decode(json, user);
  if (!u) return std::nullopt;
  return readingOf(*u);
}

std::optional<Reading> readingFromUserCache(std::string_view text) {
  const std::string json = Lenient::withoutCommentLines(text);
  auto newest = Lenient::withDocument(json, [](simdjson::dom::element root) {
    std::optional<Reading> best;
    std::optional<Date> bestDate;
    Lenient::Value value(root);
    auto file = value.record([](Fields& o) { return o.raw("copilotUserCache"); });
    if (!file || !*file) return best;
    simdjson::dom::object entries;
    if (file->value().get_object().get(entries) != simdjson::SUCCESS) return best;
    for (auto [key, element] : entries) {
      Lenient::Value entryValue(element);
      std::optional<CacheEntry> entry = entryValue.record(cacheEntry);
      if (!entry || !entry->response) continue;
      std::optional<User> u = Lenient::Value(*entry->response).record(user);
      std::optional<Date> at = ISODate::parse(entry->retrievedAt);
      if (!u || (best && (!at || (bestDate && *at <= *bestDate)))) continue;
      best = readingOf(*u);
      best->written = at;
      bestDate = at;
    }
    return best;
  });
  return newest ? *newest : std::nullopt;
}

Reading read(const fs::path& home) {
  std::optional<std::string> text =
      FileTail::readWhole(userCacheFile(home), FileTail::smallDocumentLimit);
  if (!text) return {};
  return readingFromUserCache(*text).value_or(Reading{});
}

}  // namespace tidemark::CopilotReader
