// Each agent's web account asked how much of its quota is used: one HTTPS GET per agent (two
// POSTs for Gemini's, GeminiUsage.hpp), authenticated with the sign-in that Credentials finds,
// whose answer becomes a Reading (quota windows, credits, plan) or a Problem that says in a few
// words why there is none.
//
// Stateless. The request and the meaning of its answer are here; sending it is AccountUsage::fetch
// (kit/fetch/AccountFetch.hpp). Nothing is logged, and no token appears in any result.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/http/Http.hpp"
#include "kit/models/Agent.hpp"
#include "kit/models/Credits.hpp"
#include "kit/models/Reading.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::AccountUsage {

// No answer at all; `error` is the transport's own description (not part of the description).
struct Offline {
  std::string error;
  bool operator==(const Offline&) const = default;
};
// An answer outside 200 to 299 other than 401 and 403; 0 when it was not HTTP.
struct BadResponse {
  int status = 0;
  // The seconds a Retry-After header asked to wait (its whole-seconds form); absent without one.
  std::optional<double> retryAfter;
  bool operator==(const BadResponse&) const = default;
};
// The agent's folder does not exist: nothing was looked up or sent.
struct NotInstalled {
  bool operator==(const NotInstalled&) const = default;
};
// Its description is the snapshot's AccountStatus::notInstalled.
// No usable sign-in: nothing was sent.
struct NotSignedIn {
  bool operator==(const NotSignedIn&) const = default;
};
// A sign-in whose token has expired: nothing was sent. The agent renews it the next time it
// runs; until then the account is known but cannot be asked.
struct SignInExpired {
  bool operator==(const SignInExpired&) const = default;
};
// The account refused the sign-in (401 or 403).
struct Unauthorized {
  bool operator==(const Unauthorized&) const = default;
};
// A good answer that does not decode, or decodes to nothing.
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
using Problem = std::variant<Offline, BadResponse, NotInstalled, NotSignedIn, SignInExpired,
                             Unauthorized, Unreadable>;

// "offline", "asked too often" (429), "no answer (500)", "not installed", "not signed in",
// "sign-in expired", "sign in to the agent again", "unexpected answer".
std::string description(const Problem& problem);

using Result = std::expected<Reading, Problem>;

// The GET for the agent's account: the sign-in of `home` (for Claude the given credentials when
// there are some, for Cursor what a copy of its database already gave when there is that), the
// account host (a setting) with the agent's path, the headers in their order, a 10-second
// time-out. When none can be sent, why: NotSignedIn without a sign-in, SignInExpired when its
// token has expired. With `folder` the sign-in is the one of that agent folder (another
// account's home) instead of the agent's usual folder in `home`.
std::expected<Http::Request, Problem> request(
    Agent agent, Date now, const std::optional<Credentials::Claude>& claude,
    const std::filesystem::path& home,
    const std::optional<Credentials::CursorSignIn>& cursor = std::nullopt,
    const std::optional<std::filesystem::path>& folder = std::nullopt);
std::expected<Http::Request, Problem> request(Agent agent, Date now,
                                              const std::optional<Credentials::Claude>& claude);

// Why an answer is no good answer for any account: a transport failure (an answer past the size
// limit is Unreadable), 401 or 403, a status outside 200 to 299; absent for a good one.
std::optional<Problem> problemOf(const Http::Result& result);

// What an answer means for `agent`. For Claude, `claudePlan` (the plan of the credentials)
// replaces the reading's plan.
Result answer(Agent agent, const Http::Result& result,
              const std::optional<std::string>& claudePlan = std::nullopt);

// The Codex answer's windows (its code reviews' own as "· Code review", a plan's spending cap
// as "Spending cap", marked reached when "spend_control" says so), credits (Codex's own unit: no
// currency, with the limit resets the account may spend) and plan; the empty reading when it is
// unreadable. `answeredAt` dates the resets given in seconds.
Reading codexReading(std::string_view bytes, std::optional<Date> answeredAt = std::nullopt);
// The Cursor answer's monthly and on-demand windows, or its unlimited credits, and its plan;
// the empty reading when it is unreadable.
Reading cursorReading(std::string_view bytes);

// The parts of the Codex answer, keys as Codex writes them.
struct Window {
  std::optional<double> usedPercent;         // "used_percent"
  std::optional<double> limitWindowSeconds;  // "limit_window_seconds"
  std::optional<double> resetAt;             // "reset_at": seconds since 1970
  std::optional<double> resetAfterSeconds;   // "reset_after_seconds": from the answer's time
  bool operator==(const Window&) const = default;
};
struct RateLimit {
  std::optional<Window> primary;     // "primary_window"
  std::optional<Window> secondary;   // "secondary_window"
  std::optional<bool> limitReached;  // "limit_reached"
  bool operator==(const RateLimit&) const = default;
};
struct CodexCredits {
  std::optional<bool> hasCredits;  // "has_credits": read, not used
  std::optional<bool> unlimited;   // "unlimited"
  std::optional<double> balance;   // "balance": a number, or text holding one
  bool operator==(const CodexCredits&) const = default;
};

// The primary then the secondary window, each with a used percent, as Codex limits. A window
// without "reset_at" (or with 0) resets "reset_after_seconds" after `answeredAt`, when given.
// A limit that says it is reached shows its fullest window at 100 % with the reason.
std::vector<UsageLimit> windows(const std::optional<RateLimit>& rateLimit,
                                std::optional<Date> answeredAt = std::nullopt);
// Unlimited credits, or a balance above 0, in "USD"; else none.
std::optional<Credits> credits(const std::optional<CodexCredits>& credits);

// The parts of the Cursor answer that give the monthly percent.
struct Bucket {
  std::optional<bool> enabled;  // "enabled"
  std::optional<double> used;   // "used"
  std::optional<double> limit;  // "limit", in the unit of "used"
  bool operator==(const Bucket&) const = default;
};
struct Plan {
  std::optional<bool> enabled;
  std::optional<double> used, limit;
  std::optional<double> totalPercentUsed, autoPercentUsed, apiPercentUsed;
  bool operator==(const Plan&) const = default;
};
struct CursorUsage {
  std::optional<std::string> billingCycleStart, billingCycleEnd, membershipType;
  std::optional<bool> isUnlimited;
  std::optional<Plan> plan;                    // "individualUsage" / "plan"
  std::optional<Bucket> onDemand, overall;     // "individualUsage" / "onDemand", "overall"
  std::optional<Bucket> teamOnDemand, pooled;  // "teamUsage" / "onDemand", "pooled"
  bool operator==(const CursorUsage&) const = default;
};

// The plan's own percent, else the overall or pooled bucket's share; absent when none says.
std::optional<double> planPercent(const CursorUsage& usage);

}  // namespace tidemark::AccountUsage
