// Gemini CLI's account asked as Gemini CLI asks it, in two POSTs to its Code Assist endpoint (a
// setting, TIDEMARK_GEMINI_BASE): "v1internal:loadCodeAssist" names the account's tier, its
// project ("cloudaicompanionProject") and a paid tier's credits, then
// "v1internal:retrieveUserQuota" with that project gives one quota bucket per model. Part of
// the AccountUsage namespace; sending is AccountUsage::fetch.
//
// Stateless. No token appears in any result.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/signin/GeminiCredentials.hpp"

namespace tidemark::AccountUsage {

// What the first answer tells of the account.
struct GeminiAccount {
  std::optional<std::string> project;  // "cloudaicompanionProject"
  std::optional<std::string> plan;     // the paid tier's name, else the current tier's
  std::optional<Credits> credits;      // the paid tier's "availableCredits", in their own unit
  bool operator==(const GeminiAccount&) const = default;
};

// The two requests, with the body Gemini CLI itself sends.
Http::Request geminiAccountRequest(const Credentials::Gemini& signIn);
Http::Request geminiQuotaRequest(const Credentials::Gemini& signIn, std::string_view project);

// The first answer's account; Unreadable when it names no project.
std::expected<GeminiAccount, Problem> geminiAccountAnswer(const Http::Result& result);
// The second answer's windows with the account's plan and credits.
Result geminiAnswer(const Http::Result& result, const GeminiAccount& account);

// The quota answer's buckets as windows, one per model: "Daily · " and the model's label
// (GeminiReader::modelLabel: "Daily · 2.5 Pro"), the model id as the full name, used
// 100 × (1 − "remainingFraction") as Gemini CLI's /model view shows it, resetting at
// "resetTime". A bucket without a model or a fraction is left out; of two buckets of one model
// (two token types) the fuller counts.
std::vector<UsageLimit> geminiWindows(std::string_view bytes);
// The account of a loadCodeAssist answer; absent when it does not decode.
std::optional<GeminiAccount> geminiAccount(std::string_view bytes);

}  // namespace tidemark::AccountUsage
