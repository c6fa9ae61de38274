// Gemini CLI's Google sign-in on this machine, found read-only: the OAuth access token that
// Gemini CLI keeps in "oauth_creds.json" when its settings choose the personal Google sign-in
// ("security.auth.selectedType" "oauth-personal" in "settings.json"), else the one it keeps in
// the secret store (the item "gemini-cli-oauth"). Part of the Credentials namespace.
//
// Nothing is refreshed: Gemini CLI renews its token itself the next time it runs. No token
// reaches a log or an error text. Every failure is an absent result. Stateless; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/signin/Credentials.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::Credentials {

struct Gemini {
  std::string accessToken;  // never empty
  // The token's expiry lies before the time asked about: nothing is sent with it.
  bool hasExpired = false;
  bool operator==(const Gemini&) const = default;
};

// The secret-store item where Gemini CLI keeps its sign-in when it does not use the file.
inline constexpr std::string_view geminiKeychainService = "gemini-cli-oauth";

// Gemini CLI's sign-in in its folder of `home` (~/.gemini), `hasExpired` against `now`.
std::optional<Gemini> gemini(const std::filesystem::path& home, Date now);
std::optional<Gemini> gemini(const std::filesystem::path& home, const SecretLookup& secrets,
                             Date now);
// The file's document: {"access_token": …, "expiry_date": milliseconds since 1970, …}.
std::optional<Gemini> geminiFromFile(std::string_view document, Date now);
// The secret store's document: {"token": {"accessToken": …, "expiresAt": milliseconds}, …}.
std::optional<Gemini> geminiFromSecret(std::string_view document, Date now);

}  // namespace tidemark::Credentials
