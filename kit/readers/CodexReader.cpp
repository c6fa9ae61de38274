#include "kit/readers/CodexReader.hpp"

#include <algorithm>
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
constexpr std::string_view spendCapTitle = "Spending cap";
// The spending cap of a plan that has one ("individual_limit"): amounts in the cap's "unit"
// ("credit" or "usd"), given as decimal text; `limit` is "unlimited" where there is no cap.
struct SpendCap {
  std::optional<std::string> limit;
  std::optional<double> used, remainingPercent, resetsAt;
};
struct RateLimits {
  std::optional<std::string> limitID, limitName;
  std::optional<Window> primary, secondary;
  std::optional<SpendCap> individualLimit;
  std::optional<RolloutCredits> credits;
  std::optional<std::string> planType;
  std::optional<std::string> reachedType;  // "rate_limit_reached", ...: the limit was reached
  bool spendControlReached = false;        // a plan's spending cap stopped the turn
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
// Read only where it is an object, each part in its own shape: a cap of another shape costs the
// report nothing.
std::optional<SpendCap> individualLimit(const Lenient::Fields& o) {
  std::optional<simdjson::dom::element> value = o.raw("individual_limit");
  if (!value || !value->is_object()) return std::nullopt;
  Lenient::Fields cap(value->get_object().value());
  return SpendCap{.limit = Lenient::textIfText(cap, "limit"),
                  .used = cap.flexible("used"),
                  .remainingPercent = cap.flexible("remaining_percent"),
                  .resetsAt = cap.flexible("resets_at")};
}
RateLimits rateLimits(Lenient::Fields& o) {
  return {.limitID = o.text("limit_id"),
          .limitName = o.text("limit_name"),
          .primary = o.record("primary", window),
          .secondary = o.record("secondary", window),
          .individualLimit = individualLimit(o),
          .credits = o.record("credits", rolloutCredits),
          .planType = o.text("plan_type"),
          .reachedType = o.text("rate_limit_reached_type"),
          // Counts only as JSON true: Codex writes it as null so far, and a value of another
          // shape must not cost the report its windows.
          .spendControlReached = Lenient::booleanIfBoolean(o, "spend_control_reached") == true};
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

// A window of no length (Codex reports a secondary window of 0 minutes where there is none) is
// no window; one without a length given still is.
bool isWindow(const std::optional<Window>& w) {
  return w && w->usedPercent && !(w->windowMinutes && !(*w->windowMinutes > 0));
}
// The rollout's spending cap, its reset given in seconds since 1970 (0 for none).
std::optional<UsageLimit> spendCapLimit(const std::optional<SpendCap>& cap) {
  if (!cap) return std::nullopt;
  std::optional<Date> reset;
  if (cap->resetsAt && *cap->resetsAt > 0)
    if (Date at = dateFromSeconds(*cap->resetsAt); ISODate::canFormat(at)) reset = at;
  return spendCapWindow(cap->limit, cap->used, cap->remainingPercent, reset);
}

bool hasWindow(const RateLimits& limits) {
  return isWindow(limits.primary) || isWindow(limits.secondary) ||
         spendCapLimit(limits.individualLimit).has_value();
}

// How the latest turn ended when it ended on a reached limit: Codex ends it with
// "task_complete" whose "error" carries "codex_error_info": "usage_limit_exceeded".
struct TurnEnd {
  std::optional<std::string> type;
  std::optional<std::string> errorInfo;
};
TurnEnd turnEnd(Lenient::Fields& o) {
  auto payload = o.record("payload", [](Lenient::Fields& p) {
    auto error = p.record("error", [](Lenient::Fields& e) { return e.text("codex_error_info"); });
    return TurnEnd{.type = p.text("type"), .errorInfo = error ? *error : std::nullopt};
  });
  return payload.value_or(TurnEnd{});
}
bool endsATurn(const std::optional<std::string>& type) {
  return type == "task_complete" || type == "turn_aborted" || type == "error";
}

// The latest report with a window of each limit in the text: the account's first (absent when
// no report of it has a window), then each of the models' own limits, the latest first. A later
// report without windows does not hide an earlier one. `reached` is why the latest turn could not
// go on, where a limit stopped it, and `reachedLimit` the limit's id ("codex" for the account's).
struct Reports {
  std::optional<Report> account;
  std::vector<Report> scoped;
  std::optional<std::string> reached;
  std::optional<std::string> reachedLimit;
  // The latest credits and plan of the account's reports: a report without windows still tells
  // them.
  std::optional<RolloutCredits> credits;
  std::optional<std::string> planType;
};

Reports latestReports(std::string_view text) {
  Reports found;
  std::set<std::string, std::less<>> seen;
  bool turnSeen = false, reportSeen = false;
  Text::forEachLineBackwards(text, [&](std::string_view line) {
    if (!turnSeen && line.find("\"event_msg\"") != std::string_view::npos) {
      std::optional<TurnEnd> end = Lenient::decode(line, turnEnd);
      if (end && endsATurn(end->type)) {
        turnSeen = true;
        if (end->errorInfo == "usage_limit_exceeded")
          found.reached = reachedReason(*end->errorInfo);
      }
    }
    if (line.find("rate_limits") == std::string_view::npos) return true;
    std::optional<Report> decoded = Lenient::decode(line, report);
    if (!decoded || !decoded->rateLimits) return true;
    const RateLimits& limits = *decoded->rateLimits;
    // The latest report says whose limit the turn was refused by, or that one was reached.
    if (!reportSeen) {
      reportSeen = true;
      if (limits.reachedType && !found.reached) found.reached = reachedReason(*limits.reachedType);
      if (limits.spendControlReached && !found.reached)
        found.reached = reachedReason("spend_control_reached");
      if (found.reached)
        found.reachedLimit = isAccountLimit(limits) ? std::string(accountLimitID) : *limits.limitID;
    }
    if (isAccountLimit(limits) && !found.credits) found.credits = limits.credits;
    if (isAccountLimit(limits) && !found.planType) found.planType = limits.planType;
    if (!hasWindow(limits)) return true;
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

// Codex's credits are its own unit, not money: no currency.
std::optional<Credits> credits(const std::optional<RolloutCredits>& rollout) {
  if (!rollout) return std::nullopt;
  if (rollout->unlimited.value_or(false))
    return Credits{.balance = rollout->balance, .currency = "", .isUnlimited = true};
  if (rollout->balance && *rollout->balance > 0)
    return Credits{.balance = rollout->balance, .currency = "", .isUnlimited = false};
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
  if (!isWindow(w)) return std::nullopt;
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
  if (std::optional<UsageLimit> cap = spendCapLimit(report.rateLimits->individualLimit))
    out.push_back(std::move(*cap));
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

std::string reachedReason(std::string_view kind) {
  if (kind == "usage_limit_exceeded" || kind == "usage_limit_reached") return "usage limit reached";
  if (kind == "workspace_owner_usage_limit_reached" ||
      kind == "workspace_member_usage_limit_reached")
    return "workspace usage limit reached";
  if (kind == "workspace_member_credits_depleted") return "workspace credits used up";
  if (kind == "spend_control_reached") return "spending cap reached";
  std::string words(kind);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

void markFullestReached(std::vector<UsageLimit>& limits, const std::string& reason,
                        const std::optional<std::string>& label) {
  UsageLimit* fullest = nullptr;
  for (UsageLimit& l : limits) {
    bool ofLimit = label ? l.title.ends_with(" \u00B7 " + *label) : !l.isScoped();
    if (ofLimit && (!fullest || l.percentUsed > fullest->percentUsed)) fullest = &l;
  }
  if (!fullest) return;
  fullest->percentUsed = 100;
  fullest->reachedReason = reason;
}

std::optional<UsageLimit> spendCapWindow(const std::optional<std::string>& limit,
                                         std::optional<double> used,
                                         std::optional<double> remainingPercent,
                                         std::optional<Date> resetsAt) {
  std::optional<double> cap = limit ? Text::numberFromText(*limit) : std::nullopt;
  std::optional<double> percent;
  if (cap && *cap > 0 && used)
    percent = *used / *cap * 100;
  else if (limit != "unlimited" && remainingPercent)
    percent = 100 - *remainingPercent;
  if (!percent || !std::isfinite(*percent)) return std::nullopt;
  return UsageLimit{.agent = Agent::codex,
                    .title = std::string(spendCapTitle),
                    .percentUsed = *percent,
                    .resetsAt = resetsAt};
}

void markSpendCapReached(std::vector<UsageLimit>& limits) {
  std::string reason = reachedReason("spend_control_reached");
  for (UsageLimit& l : limits)
    if (l.title == spendCapTitle) {
      l.percentUsed = 100;
      l.reachedReason = reason;
      return;
    }
  markFullestReached(limits, reason);
}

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

namespace {

// Marks the fullest window of the limit the latest turn was refused by (the account's, or a
// model's own by its label) as reached, with the reason.
void markReached(std::vector<UsageLimit>& limits, const Reports& reports) {
  if (!reports.reached || !reports.reachedLimit) return;
  if (*reports.reached == reachedReason("spend_control_reached") &&
      *reports.reachedLimit == accountLimitID)
    return markSpendCapReached(limits);
  if (*reports.reachedLimit == accountLimitID) return markFullestReached(limits, *reports.reached);
  for (const Report& scoped : reports.scoped)
    if (scoped.rateLimits->limitID == reports.reachedLimit)
      markFullestReached(limits, *reports.reached,
                         Prose::limitName(Trim::blanks(
                             scoped.rateLimits->limitName.value_or(*reports.reachedLimit))));
}

Reading readingFrom(const Reports& reports) {
  Reading reading;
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
  if (reports.credits) reading.credits = credits(reports.credits);
  if (reports.planType) reading.identity.plan = Reading::planName(reports.planType);
  markReached(reading.limits, reports);
  return reading;
}

// The reports of a rollout's tail; absent when it cannot be read. With `files`, read again only
// when the rollout changed.
std::optional<Reports> reportsOf(const fs::path& rollout, FileMemo* files) {
  auto read = [](const fs::path& file) -> std::optional<Reports> {
    std::optional<std::string> tail = rolloutTail(file, rateLimitTailBytes);
    if (!tail) return std::nullopt;
    return latestReports(*tail);
  };
  return files ? files->remembered<std::optional<Reports>>(rollout, read) : read(rollout);
}

// The account's windows of the newest of `older` rollouts that reports them, those whose reset
// still lies ahead at `now`, for a newest rollout that holds only a model's own limit or none.
std::vector<UsageLimit> earlierAccountWindows(const std::vector<fs::path>& older, Date now,
                                              FileMemo* files) {
  for (const fs::path& rollout : older) {
    std::optional<Reports> reports = reportsOf(rollout, files);
    if (!reports || !reports->account) continue;
    std::vector<UsageLimit> ahead = windows(*reports->account);
    std::erase_if(ahead, [now](const UsageLimit& l) { return !l.resetsAt || *l.resetsAt <= now; });
    return ahead;
  }
  return {};
}

// Collects up to `count` rollouts under `folder`, newest name first, through up to `levels`
// levels of folders (greatest name first).
void collectNewest(const fs::path& folder, int levels, size_t count, std::vector<fs::path>& out,
                   std::vector<std::pair<fs::path, std::optional<FileStamp>>>* listed = nullptr) {
  if (listed) listed->emplace_back(folder, FileStamp::ofFolder(folder));
  std::vector<std::string> folders, rollouts;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isRolloutName(name))
      rollouts.push_back(std::move(name));
    else if (levels > 0 && isFolderName(name))
      folders.push_back(std::move(name));
  }
  std::sort(folders.begin(), folders.end(), std::greater<>());
  std::sort(rollouts.begin(), rollouts.end(), std::greater<>());
  for (const std::string& name : folders) {
    if (out.size() >= count) return;
    collectNewest(folder / name, levels - 1, count, out, listed);
  }
  for (const std::string& name : rollouts) {
    if (out.size() >= count) return;
    out.push_back(folder / name);
  }
}

// The newest rollouts and the folders listed to find them, with their stamps then: the same
// folders unchanged (no entry made or removed) give the same rollouts.
struct NewestMemo {
  std::vector<std::pair<fs::path, std::optional<FileStamp>>> listed;
  std::vector<fs::path> rollouts;
};

std::vector<fs::path> newestKept(const fs::path& sessions, size_t count, FileMemo* files) {
  if (!files) return newestRollouts(sessions, count);
  FileMemo::Kept<NewestMemo>* kept = files->find<NewestMemo>(sessions);
  if (kept && std::ranges::all_of(kept->value.listed, [](const auto& folder) {
        return FileStamp::ofFolder(folder.first) == folder.second;
      }))
    return kept->value.rollouts;
  NewestMemo made;
  collectNewest(sessions, 3, count, made.rollouts, &made.listed);
  return files->keep(sessions, {}, std::move(made)).rollouts;
}

}  // namespace

std::vector<fs::path> newestRollouts(const fs::path& sessions, size_t count) {
  std::vector<fs::path> found;
  collectNewest(sessions, 3, count, found);
  return found;
}

Reading readingFromTranscript(std::string_view text) {
  return readingFrom(latestReports(text));
}

std::optional<std::string> rolloutTail(const fs::path& rollout, std::uint64_t bytes) {
  if (rollout.filename().string().ends_with(compressedRolloutSuffix))
    return CompressedTail::read(rollout, bytes);
  return FileTail::read(rollout, bytes);
}

Reading read(const fs::path& folder, Date now, FileMemo* files) {
  Reading reading;
  std::vector<fs::path> rollouts = newestKept(folder / "sessions", lookbackRollouts, files);
  if (!rollouts.empty())
    if (std::optional<Reports> read = reportsOf(rollouts.front(), files)) {
      const Reports& reports = *read;
      reading = readingFrom(reports);
      reading.written = FileTail::modificationDate(rollouts.front());
      // Codex writes one limit's report at a time: after turns on a model with a limit of its
      // own (Spark), or a report with no windows, the account's windows are in an earlier one.
      if (!reports.account) {
        rollouts.erase(rollouts.begin());
        for (UsageLimit& l : earlierAccountWindows(rollouts, now, files))
          reading.limits.push_back(std::move(l));
        reading.limits = sortedByWindow(std::move(reading.limits));
        markReached(reading.limits, reports);
      }
      // A reached window starts over at its reset.
      for (UsageLimit& l : reading.limits)
        if (l.reachedReason && l.resetsAt && *l.resetsAt <= now) l.reachedReason.reset();
    }
  // An expired token still names the account. The rollout's plan is the newer word on the plan
  // (Codex writes it with every rate-limit report), so it stays over the ID token's.
  if (std::optional<Credentials::Codex> signIn = Credentials::codexInFolder(folder, now))
    reading.identity = signIn->identity.merged(reading.identity);
  return reading;
}

}  // namespace tidemark::CodexReader
