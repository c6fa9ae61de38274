#include "kit/accounts/AccountUsage.hpp"

#include <cmath>
#include <cstdlib>

#include "kit/accounts/GeminiUsage.hpp"
#include "kit/http/BaseAddress.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/CopilotReader.hpp"
#include "kit/signin/CopilotCredentials.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::AccountUsage {

namespace {

// The Codex answer (every key optional; a wrong type spoils the answer, except inside the
// additional limits, where it costs one element).
struct AdditionalRateLimit {
  std::optional<std::string> limitName, meteredFeature;
  std::optional<RateLimit> rateLimit;
};

// A plan's spending cap ("spend_control" → "individual_limit"): amounts as decimal text in the
// cap's unit ("credit" or "usd"; "unlimited" for no cap), its reset as the windows give theirs.
struct SpendCap {
  std::optional<std::string> limit;
  std::optional<double> used, usedPercent, remainingPercent, resetAt, resetAfterSeconds;
};
struct SpendControl {
  std::optional<bool> reached;
  std::optional<SpendCap> individualLimit;
};

struct CodexUsage {
  std::optional<std::string> planType;
  std::optional<RateLimit> rateLimit;
  std::optional<RateLimit> codeReviewRateLimit;
  std::optional<std::string> reachedType;
  std::optional<CodexCredits> credits;
  std::vector<AdditionalRateLimit> additional;
  std::optional<SpendControl> spendControl;
  std::optional<std::int64_t> limitResets;  // "rate_limit_reset_credits" → "available_count"
};

Window window(Lenient::Fields& o) {
  return {.usedPercent = o.number("used_percent"),
          .limitWindowSeconds = o.number("limit_window_seconds"),
          .resetAt = o.number("reset_at"),
          .resetAfterSeconds = o.number("reset_after_seconds")};
}

RateLimit rateLimit(Lenient::Fields& o) {
  return {.primary = o.record("primary_window", window),
          .secondary = o.record("secondary_window", window),
          .limitReached = o.boolean("limit_reached")};
}

CodexCredits codexCredits(Lenient::Fields& o) {
  return {.hasCredits = o.boolean("has_credits"),
          .unlimited = o.boolean("unlimited"),
          .balance = o.flexible("balance")};
}

SpendCap spendCap(Lenient::Fields& o) {
  return {.limit = o.text("limit"),
          .used = o.flexible("used"),
          .usedPercent = o.number("used_percent"),
          .remainingPercent = o.number("remaining_percent"),
          .resetAt = o.number("reset_at"),
          .resetAfterSeconds = o.number("reset_after_seconds")};
}

SpendControl spendControl(Lenient::Fields& o) {
  return {.reached = o.boolean("reached"),
          .individualLimit = o.record("individual_limit", spendCap)};
}

std::optional<std::int64_t> availableCount(Lenient::Fields& o) {
  return o.integer("available_count");
}

AdditionalRateLimit additionalRateLimit(Lenient::Fields& o) {
  return {.limitName = o.text("limit_name"),
          .meteredFeature = o.text("metered_feature"),
          .rateLimit = o.record("rate_limit", rateLimit)};
}

CodexUsage codexUsage(Lenient::Fields& o) {
  return {
      .planType = o.text("plan_type"),
      .rateLimit = o.record("rate_limit", rateLimit),
      .codeReviewRateLimit = o.record("code_review_rate_limit", rateLimit),
      .reachedType = o.text("rate_limit_reached_type"),
      .credits = o.record("credits", codexCredits),
      .additional = o.failableList("additional_rate_limits", additionalRateLimit)
                        .value_or(std::vector<AdditionalRateLimit>{}),
      .spendControl = o.record("spend_control", spendControl),
      .limitResets = o.record("rate_limit_reset_credits", availableCount).value_or(std::nullopt)};
}

// The Cursor answer (every key optional; a wrong type anywhere spoils it).
Bucket bucket(Lenient::Fields& o) {
  return {.enabled = o.boolean("enabled"), .used = o.number("used"), .limit = o.number("limit")};
}

Plan plan(Lenient::Fields& o) {
  return {.enabled = o.boolean("enabled"),
          .used = o.number("used"),
          .limit = o.number("limit"),
          .totalPercentUsed = o.number("totalPercentUsed"),
          .autoPercentUsed = o.number("autoPercentUsed"),
          .apiPercentUsed = o.number("apiPercentUsed")};
}

struct Individual {
  std::optional<Plan> plan;
  std::optional<Bucket> onDemand, overall;
};
Individual individual(Lenient::Fields& o) {
  return {.plan = o.record("plan", plan),
          .onDemand = o.record("onDemand", bucket),
          .overall = o.record("overall", bucket)};
}

struct Team {
  std::optional<Bucket> onDemand, pooled;
};
Team team(Lenient::Fields& o) {
  return {.onDemand = o.record("onDemand", bucket), .pooled = o.record("pooled", bucket)};
}

CursorUsage cursorUsage(Lenient::Fields& o) {
  CursorUsage u{.billingCycleStart = o.text("billingCycleStart"),
                .billingCycleEnd = o.text("billingCycleEnd"),
                .membershipType = o.text("membershipType"),
                .isUnlimited = o.boolean("isUnlimited")};
  if (auto i = o.record("individualUsage", individual)) {
    u.plan = i->plan;
    u.onDemand = i->onDemand;
    u.overall = i->overall;
  }
  if (auto t = o.record("teamUsage", team)) {
    u.teamOnDemand = t->onDemand;
    u.pooled = t->pooled;
  }
  return u;
}

// A percent that huge numbers pushed past the doubles is no percent: the snapshot document could
// not hold it, and the whole write would fail.
std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A bucket's share of its limit, when it says it is on (or does not say) and can tell.
std::optional<double> share(const std::optional<Bucket>& b, bool absentEnabledCounts) {
  if (!b || !b->used || !b->limit || !(*b->limit > 0)) return std::nullopt;
  if (b->enabled == false || (!b->enabled && !absentEnabledCounts)) return std::nullopt;
  return finite(*b->used / *b->limit * 100);
}

Http::Request get(Agent agent, std::string_view path, std::vector<Http::Header> headers) {
  headers.push_back({"User-Agent", std::string(Http::userAgent)});
  return {.url = joined(accountBase(agent).value(), path), .headers = std::move(headers)};
}

// "reset_at" (seconds since 1970; 0 is none), else "reset_after_seconds" from the answer's time.
// A reset outside the years the document can write is no reset time.
std::optional<Date> resetTime(std::optional<double> resetAt, std::optional<double> afterSeconds,
                              std::optional<Date> answeredAt) {
  std::optional<Date> reset;
  if (resetAt && *resetAt != 0)
    reset = dateFromSeconds(*resetAt);
  else if (afterSeconds && *afterSeconds >= 0 && answeredAt)
    reset = *answeredAt + Seconds(*afterSeconds);
  if (reset && ISODate::canFormat(*reset)) return reset;
  return std::nullopt;
}

// The spending cap's window: Codex's own percent used where the answer gives it.
std::optional<UsageLimit> spendCapWindow(const SpendCap& cap, std::optional<Date> answeredAt) {
  std::optional<double> remaining = cap.remainingPercent;
  if (cap.usedPercent) remaining = 100 - *cap.usedPercent;
  std::optional<double> used = cap.usedPercent ? std::nullopt : cap.used;
  return CodexReader::spendCapWindow(cap.limit, used, remaining,
                                     resetTime(cap.resetAt, cap.resetAfterSeconds, answeredAt));
}

}  // namespace

std::string description(const Problem& problem) {
  struct Describe {
    std::string operator()(const Offline&) const { return "offline"; }
    std::string operator()(const BadResponse& b) const {
      if (b.status == 429) return "asked too often";
      return "no answer (" + std::to_string(b.status) + ")";
    }
    std::string operator()(const NotInstalled&) const {
      return std::string(AccountStatus::notInstalled);
    }
    std::string operator()(const NotSignedIn&) const { return "not signed in"; }
    std::string operator()(const SignInExpired&) const { return "sign-in expired"; }
    std::string operator()(const Unauthorized&) const { return "sign in to the agent again"; }
    std::string operator()(const Unreadable&) const { return "unexpected answer"; }
  };
  return std::visit(Describe{}, problem);
}

namespace {

// What one account's request is made from.
struct Asking {
  Date now;
  const std::optional<Credentials::Claude>& claude;
  const std::filesystem::path& home;
  const std::optional<Credentials::CursorSignIn>& cursor;
  // The agent's folder of the account asked, where it is not the usual one in `home`.
  const std::optional<std::filesystem::path>& folder;
};

using Built = std::expected<Http::Request, Problem>;

template <class Credential>
std::optional<Problem> unusable(const std::optional<Credential>& credentials) {
  if (!credentials) return NotSignedIn{};
  if (credentials->hasExpired) return SignInExpired{};
  return std::nullopt;
}

Built claudeRequest(const Asking& a) {
  auto credentials = a.claude   ? a.claude
                     : a.folder ? Credentials::claudeInFolder(*a.folder, a.now)
                                : Credentials::claude(a.home, a.now);
  if (auto problem = unusable(credentials)) return std::unexpected(*problem);
  return get(Agent::claude, "/api/oauth/usage",
             {{"Authorization", "Bearer " + credentials->accessToken},
              {"anthropic-beta", "oauth-2025-04-20"}});
}

Built codexRequest(const Asking& a) {
  auto credentials =
      a.folder ? Credentials::codexInFolder(*a.folder, a.now) : Credentials::codex(a.home, a.now);
  if (auto problem = unusable(credentials)) return std::unexpected(*problem);
  std::vector<Http::Header> headers = {{"Authorization", "Bearer " + credentials->accessToken}};
  if (credentials->accountID) headers.push_back({"ChatGPT-Account-Id", *credentials->accountID});
  return get(Agent::codex, "/backend-api/wham/usage", std::move(headers));
}

Built cursorRequest(const Asking& a) {
  auto credentials =
      a.cursor ? Credentials::cursor(*a.cursor, a.now) : Credentials::cursor(a.home, a.now);
  if (auto problem = unusable(credentials)) return std::unexpected(*problem);
  return get(Agent::cursor, "/api/usage-summary", {{"Cookie", credentials->sessionCookie}});
}

// GitHub's Copilot user answer, the one Copilot CLI caches; a GitHub token never expires by a
// date the kit can see.
Built copilotRequest(const Asking& a) {
  auto credentials = Credentials::copilot(a.home);
  if (!credentials) return std::unexpected(NotSignedIn{});
  return get(Agent::copilot, "/copilot_internal/user",
             {{"Authorization", "Bearer " + credentials->token}, {"Accept", "application/json"}});
}

// For Claude the credentials' plan replaces the answer's.
Reading claudeDecode(std::string_view body, const std::optional<std::string>& claudePlan) {
  Reading reading = ClaudeReader::reading(body);
  if (claudePlan) reading.identity.plan = claudePlan;
  return reading;
}

Reading codexDecode(std::string_view body, const std::optional<std::string>&) {
  return codexReading(body, currentDate());
}

Reading cursorDecode(std::string_view body, const std::optional<std::string>&) {
  return cursorReading(body);
}

// Gemini's account takes two asks (GeminiUsage.hpp): this is the first, whose answer names the
// project that AccountUsage::fetch then asks the quota of; a quota answer alone decodes here.
Built geminiRequest(const Asking& a) {
  auto credentials = Credentials::gemini(a.home, a.now);
  if (auto problem = unusable(credentials)) return std::unexpected(*problem);
  return geminiAccountRequest(*credentials);
}

Reading geminiDecode(std::string_view body, const std::optional<std::string>&) {
  return Reading{.limits = geminiWindows(body)};
}

Reading copilotDecode(std::string_view body, const std::optional<std::string>&) {
  return CopilotReader::readingFromUser(body).value_or(Reading{});
}

// Each agent's account: how its request is made and what its answer's body means.
struct Account {
  Agent agent;
  Built (*request)(const Asking&);
  Reading (*decode)(std::string_view body, const std::optional<std::string>& claudePlan);
};

constexpr Account accounts[] = {
    {Agent::claude, claudeRequest, claudeDecode},    {Agent::codex, codexRequest, codexDecode},
    {Agent::cursor, cursorRequest, cursorDecode},    {Agent::gemini, geminiRequest, geminiDecode},
    {Agent::copilot, copilotRequest, copilotDecode},
};

const Account& accountOf(Agent agent) {
  for (const Account& account : accounts)
    if (account.agent == agent) return account;
  // An agent without its account is a fault of the table.
  std::abort();
}

}  // namespace

std::expected<Http::Request, Problem> request(
    Agent agent, Date now, const std::optional<Credentials::Claude>& claude,
    const std::filesystem::path& home, const std::optional<Credentials::CursorSignIn>& cursor,
    const std::optional<std::filesystem::path>& folder) {
  return accountOf(agent).request({now, claude, home, cursor, folder});
}

std::expected<Http::Request, Problem> request(Agent agent, Date now,
                                              const std::optional<Credentials::Claude>& claude) {
  return request(agent, now, claude, HomeDirectory::url());
}

namespace {

// A Retry-After of whole seconds; its date form is not used by the accounts asked here.
std::optional<double> retryAfter(const Http::Response& response) {
  auto value = response.header("Retry-After");
  if (!value || value->empty() || value->size() > 9) return std::nullopt;
  double seconds = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

}  // namespace

std::optional<Problem> problemOf(const Http::Result& result) {
  // An answer past the size limit is no answer of the shape asked for.
  if (!result && result.error().tooLarge) return Unreadable{};
  if (!result) return Offline{result.error().description};
  int status = result->status;
  if (status == 401 || status == 403) return Unauthorized{};
  if (status < 200 || status > 299) return BadResponse{status, retryAfter(*result)};
  return std::nullopt;
}

Result answer(Agent agent, const Http::Result& result,
              const std::optional<std::string>& claudePlan) {
  if (auto problem = problemOf(result)) return std::unexpected(*problem);
  Reading reading = accountOf(agent).decode(result->body, claudePlan);
  if (reading.isEmpty()) return std::unexpected(Unreadable{});
  return reading;
}

std::vector<UsageLimit> windows(const std::optional<RateLimit>& rateLimit,
                                std::optional<Date> answeredAt) {
  std::vector<UsageLimit> out;
  if (!rateLimit) return out;
  for (const auto& w : {rateLimit->primary, rateLimit->secondary}) {
    if (!w || !w->usedPercent) continue;
    std::optional<double> minutes;
    if (w->limitWindowSeconds) minutes = *w->limitWindowSeconds / 60;
    UsageLimit limit{.agent = Agent::codex,
                     .title = CodexReader::title(minutes),
                     .percentUsed = *w->usedPercent};
    limit.resetsAt = resetTime(w->resetAt, w->resetAfterSeconds, answeredAt);
    if (w->limitWindowSeconds && *w->limitWindowSeconds > 0)
      limit.windowLength = w->limitWindowSeconds;
    out.push_back(std::move(limit));
  }
  if (rateLimit->limitReached == true) CodexReader::markFullestReached(out, "usage limit reached");
  return out;
}

std::optional<Credits> credits(const std::optional<CodexCredits>& c) {
  if (!c) return std::nullopt;
  if (c->unlimited == true)
    return Credits{.balance = c->balance, .currency = "", .isUnlimited = true};
  if (c->balance && *c->balance > 0) return Credits{.balance = c->balance, .currency = ""};
  return std::nullopt;
}

Reading codexReading(std::string_view bytes, std::optional<Date> answeredAt) {
  auto usage = Lenient::decode(bytes, codexUsage);
  if (!usage) return {};
  Reading reading;
  reading.limits = windows(usage->rateLimit, answeredAt);
  if (usage->reachedType)
    CodexReader::markFullestReached(reading.limits,
                                    CodexReader::reachedReason(*usage->reachedType));
  for (const auto& extra : usage->additional) {
    auto name = extra.limitName ? extra.limitName : extra.meteredFeature;
    if (!name) continue;
    for (UsageLimit& limit :
         CodexReader::scopedWindows(windows(extra.rateLimit, answeredAt), *name))
      reading.limits.push_back(std::move(limit));
  }
  // Code reviews have windows of their own.
  for (UsageLimit& limit :
       CodexReader::scopedWindows(windows(usage->codeReviewRateLimit, answeredAt), "Code review"))
    reading.limits.push_back(std::move(limit));
  if (usage->spendControl && usage->spendControl->individualLimit)
    if (auto cap = spendCapWindow(*usage->spendControl->individualLimit, answeredAt))
      reading.limits.push_back(std::move(*cap));
  if (usage->spendControl && usage->spendControl->reached == true)
    CodexReader::markSpendCapReached(reading.limits);
  reading.limits = sortedByWindow(std::move(reading.limits));
  reading.credits = credits(usage->credits);
  if (usage->limitResets && *usage->limitResets > 0) {
    if (!reading.credits) reading.credits = Credits{.currency = ""};
    reading.credits->limitResets = usage->limitResets;
  }
  reading.identity.plan = Reading::planName(usage->planType);
  return reading;
}

std::optional<double> planPercent(const CursorUsage& u) {
  if (u.plan && u.plan->enabled != false) {
    const Plan& p = *u.plan;
    if (p.totalPercentUsed) return p.totalPercentUsed;
    // Halves first: the sum of two huge percents would overflow.
    if (p.apiPercentUsed && p.autoPercentUsed)
      return *p.apiPercentUsed / 2 + *p.autoPercentUsed / 2;
    if (p.apiPercentUsed) return p.apiPercentUsed;
    if (p.autoPercentUsed) return p.autoPercentUsed;
    if (auto s = share(Bucket{p.enabled, p.used, p.limit}, true)) return s;
  }
  if (auto s = share(u.overall, true)) return s;
  return share(u.pooled, true);
}

Reading cursorReading(std::string_view bytes) {
  auto usage = Lenient::decode(bytes, cursorUsage);
  if (!usage) return {};
  auto start = ISODate::parse(usage->billingCycleStart);
  auto end = ISODate::parse(usage->billingCycleEnd);
  std::optional<double> cycle;
  // A cycle that does not end after it starts has no length.
  if (start && end && *end > *start) cycle = (*end - *start).count();

  Reading reading;
  reading.identity.plan = Reading::planName(usage->membershipType);
  if (usage->isUnlimited == true) {
    reading.credits = Credits{.currency = "USD", .isUnlimited = true};
    return reading;
  }
  auto limit = [&](std::string title, double percent) {
    return UsageLimit{.agent = Agent::cursor,
                      .title = std::move(title),
                      .percentUsed = percent,
                      .resetsAt = end,
                      .windowLength = cycle};
  };
  if (auto percent = planPercent(*usage)) reading.limits.push_back(limit("Monthly", *percent));
  // An on-demand bucket counts only when it says it is on.
  if (auto s = share(usage->onDemand, false)) reading.limits.push_back(limit("On-demand", *s));
  if (auto s = share(usage->teamOnDemand, false))
    reading.limits.push_back(limit("Team on-demand", *s));
  return reading;
}

}  // namespace tidemark::AccountUsage
