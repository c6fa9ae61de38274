#include "kit/signin/GeminiCredentials.hpp"

#include "kit/models/Agent.hpp"
#include "kit/signin/SecretStore.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::Credentials {

namespace {

struct Token {
  std::optional<std::string> accessToken;
  std::optional<double> expiresAt;  // milliseconds since 1970
};

std::optional<Gemini> signIn(const std::optional<Token>& token, Date now) {
  if (!token || !token->accessToken || token->accessToken->empty()) return std::nullopt;
  bool expired = token->expiresAt && Date(Seconds(*token->expiresAt / 1000)) < now;
  return Gemini{.accessToken = *token->accessToken, .hasExpired = expired};
}

// "security" → "auth" → "selectedType" of Gemini CLI's settings.
std::optional<std::string> selectedType(const std::filesystem::path& folder) {
  std::optional<std::string> text =
      FileTail::readWhole(folder / "settings.json", FileTail::smallDocumentLimit);
  if (!text) return std::nullopt;
  auto type = Lenient::decode(*text, [](Lenient::Fields& o) {
    auto security = o.record("security", [](Lenient::Fields& s) {
      auto auth = s.record("auth", [](Lenient::Fields& a) { return a.text("selectedType"); });
      return auth ? *auth : std::nullopt;
    });
    return security ? *security : std::nullopt;
  });
  return type ? *type : std::nullopt;
}

}  // namespace

std::optional<Gemini> geminiFromFile(std::string_view document, Date now) {
  auto token = Lenient::decode(document, [](Lenient::Fields& o) {
    return Token{.accessToken = o.text("access_token"), .expiresAt = o.number("expiry_date")};
  });
  return signIn(token, now);
}

std::optional<Gemini> geminiFromSecret(std::string_view document, Date now) {
  auto token = Lenient::decode(document, [](Lenient::Fields& o) {
    auto inner = o.record("token", [](Lenient::Fields& t) {
      return Token{.accessToken = t.text("accessToken"), .expiresAt = t.number("expiresAt")};
    });
    return inner.value_or(Token{});
  });
  return signIn(token, now);
}

std::optional<Gemini> gemini(const std::filesystem::path& home, const SecretLookup& secrets,
                             Date now) {
  const std::filesystem::path folder = folderIn(Agent::gemini, home);
  if (selectedType(folder) == "oauth-personal")
    if (auto file = FileTail::readWhole(folder / "oauth_creds.json", FileTail::smallDocumentLimit))
      if (auto found = geminiFromFile(*file, now)) return found;
  if (auto secret = secrets(geminiKeychainService)) return geminiFromSecret(*secret, now);
  return std::nullopt;
}

std::optional<Gemini> gemini(const std::filesystem::path& home, Date now) {
  return gemini(
      home, [](std::string_view service) { return SecretStore::password(service); }, now);
}

}  // namespace tidemark::Credentials
