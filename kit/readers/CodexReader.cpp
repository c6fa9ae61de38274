#include "kit/readers/CodexReader.hpp"

#include <cmath>
#include <set>
#include <vector>

#include "kit/signin/Credentials.hpp"
#include "kit/support/CompressedTail.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"
#include "kit/support/Trim.hpp"

namespace fs = std::filesystem;

namespace tidemark::CodexReader {

namespace {

// The rate-limit report of a rollout line: "payload" → "rate_limits", with the line's own
// "timestamp". Older releases give a window's reset as "resets_in_seconds" from that moment;
// newer ones name the limit the report is for ("limit_id", "limit_name").
struct Window {
  std::optional<double> usedPercent, windowMinutes, resetsAt, resetsInSeconds;
};
struct RolloutCredits {
  std::optional<bool> hasCredits, unlimited;
  std::optional<double> balance;  // a number, or a text such as "0"
};
struct RateLimits {
  std::optional<std::string> limitID, limitName;
  std::optional<Window> primary, secondary;
  std::optional<RolloutCredits> credits;
  std::optional<std::string> planType;
};
struct Report {
  std::optional<std::string> timestamp;
  std::optional<RateLimits> rateLimits;
};

Window window(Lenient::Fields& o) {
  return {.usedPercent = o.number("used_percent"),
          .windowMinutes = o.number("window_minutes"),
          .resetsAt = o.number("resets_at"),
          .resetsInSeconds = o.number("resets_in_seconds")};
}
RolloutCredits rolloutCredits(Lenient::Fields& o) {
  return {.hasCredits = o.boolean("has_credits"),
          .unlimited = o.boolean("unlimited"),
          .balance = o.flexible("balance")};
}
RateLimits rateLimits(Lenient::Fields& o) {
  return {.limitID = o.text("limit_id"),
          .limitName = o.text("limit_name"),
          .primary = o.record("primary", window),
          .secondary = o.record("secondary", window),
          .credits = o.record("credits", rolloutCredits),
          .planType = o.text("plan_type")};
}
Report report(Lenient::Fields& o) {
  auto payload =
      o.record("payload", [](Lenient::Fields& p) { return p.record("rate_limits", rateLimits); });
  return {.timestamp = o.text("timestamp"), .rateLimits = payload ? *payload : std::nullopt};
}

// The account's own limit is "codex"; before limits had names, every report was the account's.
constexpr std::string_view accountLimitID = "codex";

bool isAccountLimit(const RateLimits& limits) {
  return !limits.limitID || *limits.limitID == accountLimitID;
}

// The latest report with a window of each limit in the text: the account's first (absent when
// no report of it has a window), then each of the models' own limits, the latest first. A later
// report without windows does not hide an earlier one.
struct Reports {
  std::optional<Report> account;
  std::vector<Report> scoped;
};

Reports latestReports(std::string_view text) {
  Reports found;
  std::set<std::string, std::less<>> seen;
  Text::forEachLineBackwards(text, [&](std::string_view line) {
    if (line.find("rate_limits") == std::string_view::npos) return true;
    std::optional<Report> decoded = Lenient::decode(line, report);
    if (!decoded || !decoded->rateLimits) return true;
    const RateLimits& limits = *decoded->rateLimits;
    if (!limits.primary && !limits.secondary) return true;
    std::string id = isAccountLimit(limits) ? std::string(accountLimitID) : *limits.limitID;
    if (!seen.insert(id).second) return true;
    if (isAccountLimit(limits))
      found.account = std::move(*decoded);
    else
      found.scoped.push_back(std::move(*decoded));
    return true;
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

// Older releases wrote the 5-hour and weekly windows a minute short.
std::optional<double> windowMinutes(std::optional<double> minutes) {
  if (minutes == 299) return 300;
  if (minutes == 10079) return 10080;
  return minutes;
}

// The reset time: "resets_at", else the report's own time plus "resets_in_seconds".
std::optional<Date> resetTime(const Window& w, const std::optional<std::string>& timestamp) {
  std::optional<Date> reset;
  if (w.resetsAt)
    reset = dateFromSeconds(*w.resetsAt);
  else if (std::optional<Date> written = ISODate::parse(timestamp); written && w.resetsInSeconds)
    reset = *written + Seconds(*w.resetsInSeconds);
  // A reset outside the years the document can write is no reset time.
  if (reset && !ISODate::canFormat(*reset)) return std::nullopt;
  return reset;
}

std::optional<UsageLimit> limit(const std::optional<Window>& w,
                                const std::optional<std::string>& timestamp) {
  if (!w || !w->usedPercent) return std::nullopt;
  std::optional<double> minutes = windowMinutes(w->windowMinutes);
  UsageLimit limit{.agent = Agent::codex,
                   .title = title(minutes),
                   .percentUsed = *w->usedPercent,
                   .resetsAt = resetTime(*w, timestamp)};
  // A length of minutes too large to count in seconds has no JSON form: no length.
  if (minutes && *minutes > 0 && std::isfinite(*minutes * 60)) limit.windowLength = *minutes * 60;
  return limit;
}

std::vector<UsageLimit> windows(const Report& report) {
  std::vector<UsageLimit> out;
  for (const auto& w : {report.rateLimits->primary, report.rateLimits->secondary})
    if (std::optional<UsageLimit> l = limit(w, report.timestamp)) out.push_back(std::move(*l));
  return out;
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

bool isRolloutName(std::string_view name) {
  return name.ends_with(".jsonl") || name.ends_with(compressedRolloutSuffix);
}
bool isFolderName(std::string_view name) {
  return !name.starts_with('.') && !isRolloutName(name);
}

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

std::vector<UsageLimit> scopedWindows(std::vector<UsageLimit> windows, std::string_view name) {
  std::string trimmed = Trim::blanks(name);
  if (trimmed.empty()) return {};
  std::string label = Prose::limitName(trimmed);
  for (UsageLimit& limit : windows) {
    limit.title += " \u00B7 " + label;
    if (trimmed != label) limit.fullName = trimmed;
  }
  return windows;
}

Reading readingFromTranscript(std::string_view text) {
  Reading reading;
  Reports reports = latestReports(text);
  if (reports.account) reading.limits = windows(*reports.account);
  for (const Report& scoped : reports.scoped) {
    const RateLimits& limits = *scoped.rateLimits;
    for (UsageLimit& l : scopedWindows(windows(scoped), limits.limitName.value_or(*limits.limitID)))
      reading.limits.push_back(std::move(l));
  }
  reading.limits = sortedByWindow(std::move(reading.limits));
  // Credits and plan are the account's; a model's own report speaks for them only without one.
  const Report* main = reports.account          ? &*reports.account
                       : reports.scoped.empty() ? nullptr
                                                : &reports.scoped.front();
  if (main) {
    reading.credits = credits(main->rateLimits->credits);
    reading.identity.plan = Reading::planName(main->rateLimits->planType);
  }
  return reading;
}

std::optional<std::string> rolloutTail(const fs::path& rollout, std::uint64_t bytes) {
  if (rollout.filename().string().ends_with(compressedRolloutSuffix))
    return CompressedTail::read(rollout, bytes);
  return FileTail::read(rollout, bytes);
}

Reading read(const fs::path& folder, Date now) {
  Reading reading;
  if (std::optional<fs::path> rollout = newestRollout(folder / "sessions"))
    if (std::optional<std::string> tail = rolloutTail(*rollout, rateLimitTailBytes)) {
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
