#include "kit/accounts/GeminiUsage.hpp"

#include <algorithm>
#include <cmath>

#include "kit/http/BaseAddress.hpp"
#include "kit/readers/GeminiReader.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::AccountUsage {

namespace {

// The answers' parts, keys as Code Assist writes them.
struct QuotaBucket {
  std::optional<std::string> modelId, resetTime, tokenType;
  std::optional<double> remainingFraction;
};
struct Credit {
  std::optional<std::string> creditType;
  std::optional<double> creditAmount;  // an int64 as text
};
struct Tier {
  std::optional<std::string> name;
  std::optional<std::vector<Credit>> availableCredits;
};
struct Load {
  std::optional<Tier> currentTier, paidTier;
  std::optional<std::string> project;
};

QuotaBucket quotaBucket(Lenient::Fields& o) {
  return {.modelId = o.text("modelId"),
          .resetTime = o.text("resetTime"),
          .tokenType = o.text("tokenType"),
          .remainingFraction = o.number("remainingFraction")};
}
Credit credit(Lenient::Fields& o) {
  return {.creditType = o.text("creditType"), .creditAmount = o.flexible("creditAmount")};
}
Tier tier(Lenient::Fields& o) {
  return {.name = o.text("name"), .availableCredits = o.failableList("availableCredits", credit)};
}
Load load(Lenient::Fields& o) {
  return {.currentTier = o.record("currentTier", tier),
          .paidTier = o.record("paidTier", tier),
          .project = o.text("cloudaicompanionProject")};
}

Http::Request post(std::string_view method, std::string body, const Credentials::Gemini& signIn) {
  return {.url = accountBase(Agent::gemini).value() + "/v1internal:" + std::string(method),
          .method = "POST",
          .headers = {{"Authorization", "Bearer " + signIn.accessToken},
                      {"Content-Type", "application/json"},
                      {"User-Agent", std::string(Http::userAgent)}},
          .body = std::move(body)};
}

// A JSON text of `text`, which here is a project id: letters, digits and "-", but quoted safely
// whatever it holds.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

Http::Request geminiAccountRequest(const Credentials::Gemini& signIn) {
  return post("loadCodeAssist",
              R"({"metadata":{"ideType":"IDE_UNSPECIFIED","platform":"PLATFORM_UNSPECIFIED",)"
              R"("pluginType":"GEMINI"}})",
              signIn);
}

Http::Request geminiQuotaRequest(const Credentials::Gemini& signIn, std::string_view project) {
  return post("retrieveUserQuota", "{\"project\":" + quoted(project) + "}", signIn);
}

std::optional<GeminiAccount> geminiAccount(std::string_view bytes) {
  std::optional<Load> decoded = Lenient::decode(bytes, load);
  if (!decoded) return std::nullopt;
  GeminiAccount account{.project = decoded->project};
  const std::optional<Tier>& named =
      decoded->paidTier && decoded->paidTier->name ? decoded->paidTier : decoded->currentTier;
  if (named) account.plan = named->name;
  if (decoded->paidTier && decoded->paidTier->availableCredits) {
    double sum = 0;
    bool any = false;
    for (const Credit& c : *decoded->paidTier->availableCredits)
      if (c.creditAmount) sum += *c.creditAmount, any = true;
    if (any) account.credits = Credits{.balance = sum};
  }
  return account;
}

std::vector<UsageLimit> geminiWindows(std::string_view bytes) {
  auto buckets = Lenient::decode(
      bytes, [](Lenient::Fields& o) { return o.failableList("buckets", quotaBucket); });
  std::vector<UsageLimit> windows;
  if (!buckets || !*buckets) return windows;
  for (const QuotaBucket& b : **buckets) {
    if (!b.modelId || b.modelId->empty() || !b.remainingFraction) continue;
    // To a millionth of a percent: 1 − 0.9 is 0.09999… in binary, and Gemini CLI shows 10 %.
    double percent = std::clamp(std::round(100e6 * (1 - *b.remainingFraction)) / 1e6, 0.0, 100.0);
    UsageLimit window{.agent = Agent::gemini,
                      .title = "Daily · " + GeminiReader::modelLabel(*b.modelId),
                      .percentUsed = percent,
                      .resetsAt = ISODate::parse(b.resetTime),
                      .windowLength = 86400,
                      .fullName = *b.modelId};
    auto same = std::find_if(windows.begin(), windows.end(),
                             [&](const UsageLimit& w) { return w.title == window.title; });
    if (same == windows.end())
      windows.push_back(std::move(window));
    else if (window.percentUsed > same->percentUsed)
      *same = std::move(window);
  }
  return windows;
}

std::expected<GeminiAccount, Problem> geminiAccountAnswer(const Http::Result& result) {
  if (auto problem = problemOf(result)) return std::unexpected(*problem);
  std::optional<GeminiAccount> account = geminiAccount(result->body);
  if (!account || !account->project || account->project->empty())
    return std::unexpected(Unreadable{});
  return *account;
}

Result geminiAnswer(const Http::Result& result, const GeminiAccount& account) {
  if (auto problem = problemOf(result)) return std::unexpected(*problem);
  Reading reading{.limits = geminiWindows(result->body), .credits = account.credits};
  reading.identity.plan = account.plan;
  if (reading.limits.empty()) return std::unexpected(Unreadable{});
  return reading;
}

}  // namespace tidemark::AccountUsage
