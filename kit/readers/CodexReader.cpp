#include "kit/readers/CodexReader.hpp"

#include <cmath>
#include <vector>

#include "kit/accounts/Credentials.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::CodexReader {

namespace {

// The rate-limit report of a rollout line: "payload" → "rate_limits".
struct Window {
  std::optional<double> usedPercent, windowMinutes, resetsAt;
};
struct RolloutCredits {
  std::optional<bool> hasCredits, unlimited;
  std::optional<double> balance;  // a number, or a text such as "0"
};
struct RateLimits {
  std::optional<Window> primary, secondary;
  std::optional<RolloutCredits> credits;
  std::optional<std::string> planType;
};

Window window(Lenient::Fields& o) {
  return {.usedPercent = o.number("used_percent"),
          .windowMinutes = o.number("window_minutes"),
          .resetsAt = o.number("resets_at")};
}
RolloutCredits rolloutCredits(Lenient::Fields& o) {
  return {.hasCredits = o.boolean("has_credits"),
          .unlimited = o.boolean("unlimited"),
          .balance = o.flexible("balance")};
}
RateLimits rateLimits(Lenient::Fields& o) {
  return {.primary = o.record("primary", window),
          .secondary = o.record("secondary", window),
          .credits = o.record("credits", rolloutCredits),
          .planType = o.text("plan_type")};
}
std::optional<RateLimits> lineRateLimits(Lenient::Fields& o) {
  auto payload = o.record("payload", [](Lenient::Fields& p) { return p.record("rate_limits", rateLimits); });
  return payload ? *payload : std::nullopt;
}

// The latest report that has a window; a later one without windows does not hide it.
std::optional<RateLimits> lastRateLimits(std::string_view text) {
  std::optional<RateLimits> found;
  Text::forEachLineBackwards(text, [&](std::string_view line) {
    if (line.find("rate_limits") == std::string_view::npos) return true;
    std::optional<std::optional<RateLimits>> decoded = Lenient::decode(line, lineRateLimits);
    if (!decoded || !*decoded) return true;
    if (!(*decoded)->primary && !(*decoded)->secondary) return true;
    found = std::move(**decoded);
    return false;
  });
  return found;
}

std::optional<Credits> credits(const std::optional<RolloutCredits>& rollout) {
  if (!rollout) return std::nullopt;
  if (rollout->unlimited.value_or(false))
    return Credits{.balance = rollout->balance, .currency = "USD", .isUnlimited = true};
  if (rollout->balance && *rollout->balance > 0)
    return Credits{.balance = rollout->balance, .currency = "USD", .isUnlimited = false};
  return std::nullopt;
}

std::optional<UsageLimit> limit(const std::optional<Window>& w) {
  if (!w || !w->usedPercent) return std::nullopt;
  UsageLimit limit{.agent = Agent::codex, .title = title(w->windowMinutes),
                   .percentUsed = *w->usedPercent};
  // A reset outside the years the document can write is no reset time.
  if (w->resetsAt && ISODate::canFormat(dateFromSeconds(*w->resetsAt)))
    limit.resetsAt = dateFromSeconds(*w->resetsAt);
  // A length of minutes too large to count in seconds has no JSON form: no length.
  if (w->windowMinutes && *w->windowMinutes > 0 && std::isfinite(*w->windowMinutes * 60))
    limit.windowLength = *w->windowMinutes * 60;
  return limit;
}

// The greatest of the names in `folder` that `wanted` keeps; absent when the folder cannot be
// listed, empty when no name qualifies.
std::optional<std::string> greatestName(const fs::path& folder, bool (*wanted)(std::string_view)) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::string greatest;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().string();
    if (wanted(name) && name > greatest) greatest = name;
  }
  return greatest;
}

bool isRolloutName(std::string_view name) { return name.ends_with(".jsonl"); }
bool isFolderName(std::string_view name) { return !name.starts_with('.') && !isRolloutName(name); }

}  // namespace

std::string title(std::optional<double> minutes) {
  if (!minutes || !(*minutes > 0)) return "Usage";
  if (*minutes < 61) return "Hourly";
  if (*minutes < 481) return "5h";
  if (*minutes < 1441) return "Daily";
  if (*minutes < 10081) return "Weekly";
  return "Monthly";
}

std::optional<fs::path> newestRollout(const fs::path& sessions) {
  fs::path folder = sessions;
  for (int level = 0; level < 3; ++level) {
    std::optional<std::string> next = greatestName(folder, isFolderName);
    if (!next) return std::nullopt;
    if (next->empty()) break;
    folder /= *next;
  }
  std::optional<std::string> rollout = greatestName(folder, isRolloutName);
  if (!rollout || rollout->empty()) return std::nullopt;
  return folder / *rollout;
}

Reading readingFromTranscript(std::string_view text) {
  Reading reading;
  std::optional<RateLimits> limits = lastRateLimits(text);
  if (!limits) return reading;
  for (const auto& w : {limits->primary, limits->secondary})
    if (std::optional<UsageLimit> l = limit(w)) reading.limits.push_back(std::move(*l));
  reading.limits = sortedByWindow(std::move(reading.limits));
  reading.credits = credits(limits->credits);
  reading.identity.plan = Reading::planName(limits->planType);
  return reading;
}

Reading read(const fs::path& folder, Date now) {
  Reading reading;
  if (std::optional<fs::path> rollout = newestRollout(folder / "sessions"))
    if (std::optional<std::string> tail = FileTail::read(*rollout, rateLimitTailBytes)) {
      reading = readingFromTranscript(*tail);
      reading.written = FileTail::modificationDate(*rollout);
    }
  // The sign-in file lies under the folder that holds the Codex folder, normally the home folder.
  // An expired token still names the account. The rollout's plan is the newer word on the plan
  // (Codex writes it with every rate-limit report), so it stays over the ID token's.
  if (std::optional<Credentials::Codex> signIn = Credentials::codex(folder.parent_path(), now))
    reading.identity = signIn->identity.merged(reading.identity);
  return reading;
}

}  // namespace tidemark::CodexReader
