#include "kit/signin/Credentials.hpp"

#include <algorithm>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Reading.hpp"
#include "kit/signin/JWT.hpp"
#include "kit/signin/SecretStore.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::Credentials {

namespace {

using Table = SQLiteCopy::Table;

// Claude Code's ".credentials.json" (also the secret-store item's secret). The file holds more
// ("refreshToken", "expiresAt", "scopes"), which is not read.
struct ClaudeOAuth {
  std::optional<std::string> accessToken, subscriptionType, rateLimitTier;
  std::optional<double> expiresAt;  // milliseconds since 1970
};
struct ClaudeDocument {
  std::optional<ClaudeOAuth> oauth;
};

ClaudeOAuth claudeOAuth(Lenient::Fields& o) {
  return {.accessToken = o.text("accessToken"),
          .subscriptionType = o.text("subscriptionType"),
          .rateLimitTier = o.text("rateLimitTier"),
          .expiresAt = o.number("expiresAt")};
}
ClaudeDocument claudeDocument(Lenient::Fields& o) {
  return {.oauth = o.record("claudeAiOauth", claudeOAuth)};
}

// Codex's "auth.json". It also holds "OPENAI_API_KEY" (null under ChatGPT sign-in) and
// "last_refresh", which are not read.
struct CodexTokens {
  std::optional<std::string> accessToken, idToken, accountID;
};
struct CodexDocument {
  std::optional<std::string> authMode;
  std::optional<CodexTokens> tokens;
};

CodexTokens codexTokens(Lenient::Fields& o) {
  return {.accessToken = o.text("access_token"),
          .idToken = o.text("id_token"),
          .accountID = o.text("account_id")};
}
CodexDocument codexDocument(Lenient::Fields& o) {
  return {.authMode = o.text("auth_mode"), .tokens = o.record("tokens", codexTokens)};
}

// The ID token's claims beside "email" and "name" that Codex itself reads: the plan under the
// auth claim, and an e-mail under the profile claim for tokens without a top-level "email".
constexpr std::string_view codexAuthClaim = "https://api.openai.com/auth";
constexpr std::string_view codexProfileClaim = "https://api.openai.com/profile";

std::optional<std::string> nestedText(const JWT::Claims& claims, std::string_view claim,
                                      std::string_view key) {
  auto found = claims.values.find(claim);
  if (found == claims.values.end() || found->second.kind != JWT::Claim::Kind::object)
    return std::nullopt;
  auto decoded =
      Lenient::decode(found->second.text, [&](Lenient::Fields& o) { return o.text(key); });
  return decoded ? *decoded : std::nullopt;
}

Identity codexIdentity(const std::optional<std::string>& idToken) {
  if (!idToken) return {};
  std::optional<JWT::Claims> claims = JWT::claims(*idToken);
  if (!claims) return {};
  std::optional<std::string> email = claims->text("email");
  if (!email) email = nestedText(*claims, codexProfileClaim, "email");
  return Identity{
      .plan = Reading::planName(nestedText(*claims, codexAuthClaim, "chatgpt_plan_type")),
      .email = std::move(email),
      .name = claims->text("name")};
}

bool hasExpired(std::string_view token, Date now) {
  std::optional<Date> expiry = JWT::expiry(token);
  return expiry && *expiry < now;
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lowerCased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A token travels whole inside the cookie, and the user part too: both must be cookie octets
// (RFC 6265), so that nothing in the database can add to or split the request's headers.
bool isCookieText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x21 && u <= 0x7E && u != '"' && u != ',' && u != ';' && u != '\\';
  });
}

}  // namespace

std::optional<Claude> claudeFromDocument(std::string_view document, Date now) {
  std::optional<ClaudeDocument> decoded = Lenient::decode(document, claudeDocument);
  if (!decoded || !decoded->oauth) return std::nullopt;
  const ClaudeOAuth& oauth = *decoded->oauth;
  if (!oauth.accessToken || oauth.accessToken->empty()) return std::nullopt;
  return Claude{.accessToken = *oauth.accessToken,
                .plan = claudePlan(oauth.subscriptionType, oauth.rateLimitTier),
                .hasExpired = oauth.expiresAt && *oauth.expiresAt / 1000 < secondsSince1970(now)};
}

std::optional<std::string> claudePlan(std::optional<std::string_view> plan,
                                      std::optional<std::string_view> tier) {
  std::optional<std::string> name = Reading::planName(plan);
  if (!name || !tier) return name;
  std::vector<std::string_view> parts = Text::nonEmptyParts(*tier, '_');
  if (parts.empty()) return name;
  std::string_view multiplier = parts.back();
  // A multiplier is a number followed by "x": "20x" is one, "x", "5" and "raven" are not.
  if (multiplier.ends_with('x') && isDigits(multiplier.substr(0, multiplier.size() - 1)) &&
      lowerCased(*name).find(multiplier) == std::string::npos)
    return *name + " " + std::string(multiplier);
  return name;
}

std::optional<Claude> claude(const fs::path& home, const SecretLookup& secrets, Date now) {
  // The file first: on Linux Claude Code keeps its sign-in there and no secret store is asked
  // (a locked one could wait for an unlock prompt).
  if (std::optional<std::string> file =
          FileTail::readWhole(signInFileIn(Agent::claude, home), FileTail::smallDocumentLimit))
    if (std::optional<Claude> found = claudeFromDocument(*file, now)) return found;
  std::optional<std::string> secret = secrets(claudeKeychainService);
  if (!secret) return std::nullopt;
  return claudeFromDocument(*secret, now);
}

std::optional<Claude> claudeInFolder(const fs::path& folder, Date now) {
  std::optional<std::string> file =
      FileTail::readWhole(folder / ".credentials.json", FileTail::smallDocumentLimit);
  if (!file) return std::nullopt;
  return claudeFromDocument(*file, now);
}

std::optional<Claude> claude(const fs::path& home, Date now) {
  return claude(
      home, [](std::string_view service) { return SecretStore::password(service); }, now);
}

std::optional<Codex> codexFromDocument(std::string_view document, Date now) {
  std::optional<CodexDocument> decoded = Lenient::decode(document, codexDocument);
  if (!decoded) return std::nullopt;
  // Other modes ("apikey", "chatgptAuthTokens", …) carry no ChatGPT account to ask.
  if (decoded->authMode && *decoded->authMode != "chatgpt") return std::nullopt;
  if (!decoded->tokens) return std::nullopt;
  const CodexTokens& tokens = *decoded->tokens;
  if (!tokens.accessToken || tokens.accessToken->empty()) return std::nullopt;
  return Codex{.accessToken = *tokens.accessToken,
               .accountID = tokens.accountID,
               .identity = codexIdentity(tokens.idToken).merged({.accountId = tokens.accountID}),
               .hasExpired = hasExpired(*tokens.accessToken, now)};
}

std::optional<Codex> codex(const fs::path& home, Date now) {
  return codexInFolder(folderIn(Agent::codex, home), now);
}

std::optional<Codex> codexInFolder(const fs::path& folder, Date now) {
  std::optional<std::string> file = FileTail::readWhole(
      folder / info(Agent::codex).signInFiles.front(), FileTail::smallDocumentLimit);
  if (!file) return std::nullopt;
  return codexFromDocument(*file, now);
}

fs::path cursorDatabase(const fs::path& home) {
  return signInFileIn(Agent::cursor, home);
}

std::optional<std::string> cursorSessionCookieFromToken(std::string_view accessToken, Date now) {
  std::optional<JWT::Claims> claims = JWT::claims(accessToken);
  if (!claims) return std::nullopt;
  std::optional<std::string> sub = claims->text("sub");
  if (!sub) return std::nullopt;
  if (hasExpired(accessToken, now)) return std::nullopt;
  std::vector<std::string_view> parts = Text::nonEmptyParts(*sub, '|');
  std::string_view user = parts.empty() ? std::string_view(*sub) : parts.back();
  if (!isCookieText(user) || !isCookieText(accessToken)) return std::nullopt;
  return "WorkosCursorSessionToken=" + std::string(user) + "%3A%3A" + std::string(accessToken);
}

std::optional<std::string> cursorSessionCookie(const SQLiteCopy& database, Date now) {
  std::optional<std::string> token = database.value(Table::itemTable, "cursorAuth/accessToken");
  if (!token) return std::nullopt;
  return cursorSessionCookieFromToken(*token, now);
}

std::optional<std::string> cursorSessionCookie(const fs::path& home, Date now) {
  std::optional<SQLiteCopy> database = SQLiteCopy::of(cursorDatabase(home));
  if (!database) return std::nullopt;
  return cursorSessionCookie(*database, now);
}

fs::path cursorAgentSignInFile(const fs::path& home) {
  return home / ".config" / "cursor" / "auth.json";
}

CursorSignIn cursorAgentSignIn(const fs::path& home) {
  std::optional<std::string> file =
      FileTail::readWhole(cursorAgentSignInFile(home), FileTail::smallDocumentLimit);
  if (!file) return {};
  auto token = Lenient::decode(*file, [](Lenient::Fields& o) { return o.text("accessToken"); });
  return {.accessToken = token ? *token : std::nullopt};
}

std::optional<Cursor> cursor(const fs::path& home, Date now) {
  std::optional<SQLiteCopy> database = SQLiteCopy::of(cursorDatabase(home));
  CursorSignIn signIn = database ? cursorSignIn(*database) : CursorSignIn{};
  // Without the editor's sign-in, the command line's.
  if (!signIn.accessToken || signIn.accessToken->empty()) signIn = cursorAgentSignIn(home);
  return cursor(signIn, now);
}

CursorSignIn cursorSignIn(const SQLiteCopy& database) {
  return {.accessToken = database.value(Table::itemTable, "cursorAuth/accessToken")};
}

std::optional<Cursor> cursor(const CursorSignIn& signIn, Date now) {
  const std::optional<std::string>& token = signIn.accessToken;
  if (!token || token->empty()) return std::nullopt;
  if (hasExpired(*token, now)) return Cursor{.hasExpired = true};
  std::optional<std::string> cookie = cursorSessionCookieFromToken(*token, now);
  if (!cookie) return std::nullopt;
  return Cursor{.sessionCookie = std::move(*cookie)};
}

Identity cursorIdentity(const SQLiteCopy& database) {
  return Identity{.plan = Reading::planName(
                      database.value(Table::itemTable, "cursorAuth/stripeMembershipType")),
                  .email = database.value(Table::itemTable, "cursorAuth/cachedEmail"),
                  .name = std::nullopt};
}

Identity cursorIdentity(const fs::path& home) {
  std::optional<SQLiteCopy> database = SQLiteCopy::of(cursorDatabase(home));
  if (!database) return Identity{};
  return cursorIdentity(*database);
}

}  // namespace tidemark::Credentials
