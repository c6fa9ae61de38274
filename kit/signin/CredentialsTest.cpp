#include <gtest/gtest.h>
#include <sqlite3.h>

#include "kit/signin/Credentials.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::tokenWithClaims;
using tidemark::testing::writeFile;

namespace {

const Date now = dateFromSeconds(1'750'000'000);

std::string claudeDocument(std::string_view token) {
  return R"({"claudeAiOauth":{"accessToken":")" + std::string(token) +
         R"(","refreshToken":"sk-ant-ort01-r","expiresAt":1750003600000,)"
         R"("scopes":["user:inference","user:profile"],"subscriptionType":"max",)"
         R"("rateLimitTier":"default_claude_max_20x"}})";
}

Credentials::SecretLookup keychain(std::optional<std::string> secret) {
  return [secret](std::string_view service) -> std::optional<std::string> {
    if (service != Credentials::claudeKeychainService) return std::nullopt;
    return secret;
  };
}

TEST(Credentials, ClaudeTakesTheFileFirstThenTheSecretStore) {
  TempDir home;
  fs::path file = home / ".claude" / ".credentials.json";
  struct Case {
    std::optional<std::string> file, secret;
    std::optional<std::string> token;
    bool storeAsked;
  } cases[] = {
      {claudeDocument("file-token"), claudeDocument("store-token"), "file-token", false},
      {std::nullopt, claudeDocument("store-token"), "store-token", true},  // no file
      {"not json", claudeDocument("store-token"), "store-token", true},
      {claudeDocument(""), claudeDocument("store-token"), "store-token", true},  // empty token
      {R"({"claudeAiOauth":null})", claudeDocument("store-token"), "store-token", true},
      {std::nullopt, std::nullopt, std::nullopt, true},  // no item, or no tool at all
      {std::nullopt, "not json", std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    if (c.file) writeFile(file, *c.file);
    bool asked = false;
    auto store = [&](std::string_view service) {
      asked = true;
      return keychain(c.secret)(service);
    };
    auto found = Credentials::claude(home.path(), store, now);
    EXPECT_EQ(asked, c.storeAsked) << c.file.value_or("(no file)");
    ASSERT_EQ(found.has_value(), c.token.has_value()) << c.file.value_or("(no file)");
    if (!found) continue;
    EXPECT_EQ(found->accessToken, c.token);
    EXPECT_EQ(found->plan, "Max 20x");
  }
}

TEST(Credentials, AClaudeSignInHasExpiredOnceItsExpiryHasPassed) {
  // "expiresAt" is in milliseconds; an hour after `now` in claudeDocument.
  auto expiring = [](std::string expiresAt) {
    return R"({"claudeAiOauth":{"accessToken":"t","refreshToken":"r","expiresAt":)" + expiresAt +
           "}}";
  };
  struct Case {
    std::string document;
    bool hasExpired;
  } cases[] = {
      {claudeDocument("t"), false},
      {expiring("1750000000000"), false},  // exactly now
      {expiring("1749999999999"), true},
      {expiring("1749996400000.5"), true},
      {expiring("null"), false},
      {R"({"claudeAiOauth":{"accessToken":"t"}})", false},  // no expiry known
      {expiring("123456789012345678901234567890"), false},
  };
  for (const auto& c : cases) {
    auto found = Credentials::claudeFromDocument(c.document, now);
    ASSERT_TRUE(found) << c.document;
    EXPECT_EQ(found->hasExpired, c.hasExpired) << c.document;
  }
  EXPECT_EQ(Credentials::claudeFromDocument(expiring(R"("1750000000000")"), now), std::nullopt);
}

TEST(Credentials, ClaudeDocumentsWithAWrongTypeAreUnreadable) {
  EXPECT_TRUE(Credentials::claudeFromDocument(claudeDocument("t"), now));
  for (std::string bad :
       {std::string(R"({"claudeAiOauth":{"accessToken":"t","subscriptionType":1}})"),
        std::string(R"({"claudeAiOauth":{"accessToken":7}})"),
        std::string(R"({"claudeAiOauth":[]})"), std::string(R"({})"),
        std::string(R"(["claudeAiOauth"])"), std::string("")})
    EXPECT_EQ(Credentials::claudeFromDocument(bad, now), std::nullopt) << bad;
  // An absent or null plan leaves the token usable.
  EXPECT_EQ(Credentials::claudeFromDocument(R"({"claudeAiOauth":{"accessToken":"t",)"
                                            R"("subscriptionType":null}})",
                                            now),
            (Credentials::Claude{"t", std::nullopt}));
}

TEST(Credentials, ClaudePlanAddsAMultiplierFromTheTier) {
  using O = std::optional<std::string_view>;
  struct Case {
    O plan, tier;
    std::optional<std::string> expected;
  } cases[] = {
      {"max", std::nullopt, "Max"},
      {std::nullopt, "default_claude_max_20x", std::nullopt},
      {"max", "default_claude_max_20x", "Max 20x"},
      {"max", "default_claude_max_5x", "Max 5x"},
      {"max_20x", "default_claude_max_20x", "Max 20x"},  // the name has it already
      {"max", "default_raven", "Max"},
      {"max", "default_claude_max_5", "Max"},
      {"max", "tier_x", "Max"},
      {"max", "20x__", "Max 20x"},
      {"max", "___", "Max"},
      {"max", "", "Max"},
      {"  ", "default_claude_max_20x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Credentials::claudePlan(c.plan, c.tier), c.expected)
        << c.plan.value_or("-") << " / " << c.tier.value_or("-");
}

std::string codexDocument(std::string_view mode, std::string_view accessToken,
                          std::string_view idToken) {
  std::string modeMember = mode.empty() ? "" : R"("auth_mode":")" + std::string(mode) + R"(",)";
  return "{" + modeMember +
         R"("OPENAI_API_KEY":null,"last_refresh":"2025-06-15T10:00:00Z",)"
         R"("tokens":{"access_token":")" +
         std::string(accessToken) + R"(","id_token":")" + std::string(idToken) +
         R"(","refresh_token":"r","account_id":"acct-1"}})";
}

TEST(Credentials, CodexAcceptsOnlyChatGPTSignIns) {
  std::string access = tokenWithClaims(R"({"exp":1750000100})");
  std::string id = tokenWithClaims(R"({"email":"me@example.com","name":"Me","exp":1})");
  auto accepted = Credentials::codexFromDocument(codexDocument("chatgpt", access, id), now);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted,
            (Credentials::Codex{access, "acct-1",
                                Identity{std::nullopt, "me@example.com", "Me", "acct-1"}}));
  EXPECT_TRUE(Credentials::codexFromDocument(codexDocument("", access, id), now));
  for (std::string mode : {"apikey", "chatgptAuthTokens", "ChatGPT", "CHATGPT", "chatgpt "})
    EXPECT_EQ(Credentials::codexFromDocument(codexDocument(mode, access, id), now), std::nullopt)
        << mode;
  for (std::string bad :
       {codexDocument("chatgpt", "", id), std::string(R"({"auth_mode":"chatgpt"})"),
        std::string(R"({"tokens":{"access_token":5}})"),
        std::string(R"({"auth_mode":1,"tokens":{"access_token":"t"}})")})
    EXPECT_EQ(Credentials::codexFromDocument(bad, now), std::nullopt) << bad;
}

TEST(Credentials, CodexTokensExpireStrictlyBeforeNowAndStillNameTheAccount) {
  std::string id = tokenWithClaims(
      R"({"email":"me@example.com","https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})");
  struct Case {
    std::string accessToken;
    bool expired;
  } cases[] = {
      {tokenWithClaims(R"({"exp":1749999999})"), true},
      {tokenWithClaims(R"({"exp":1750000000})"), false},
      {tokenWithClaims(R"({"sub":"no expiry"})"), false},
      {tokenWithClaims(R"({"exp":"1"})"), false},  // an expiry given as text is no readable expiry
      {"not-a-jwt", false},
  };
  for (const auto& c : cases) {
    auto found = Credentials::codexFromDocument(codexDocument("chatgpt", c.accessToken, id), now);
    ASSERT_TRUE(found) << c.accessToken;
    EXPECT_EQ(found->hasExpired, c.expired) << c.accessToken;
    EXPECT_EQ(found->identity, (Identity{"Plus", "me@example.com", std::nullopt, "acct-1"}))
        << c.accessToken;
  }
}

TEST(Credentials, CodexIdentityComesFromReadableIDTokenClaims) {
  std::string access = tokenWithClaims("{}");
  struct Case {
    std::string idToken;
    Identity identity;
  } cases[] = {
      {"undecodable", Identity{}},
      {tokenWithClaims(R"({"email":7,"name":"Me"})"), Identity{std::nullopt, std::nullopt, "Me"}},
      {tokenWithClaims(R"({"email":"me@example.com"})"), Identity{std::nullopt, "me@example.com"}},
      // The claims Codex writes: the plan under the auth claim, an e-mail also under the profile.
      {tokenWithClaims(
           R"({"email":"me@example.com","https://api.openai.com/profile":{"email":"other@example.com"},
                           "https://api.openai.com/auth":{"chatgpt_plan_type":"pro","chatgpt_account_id":"acct-1"}})"),
       Identity{"Pro", "me@example.com"}},
      {tokenWithClaims(
           R"({"https://api.openai.com/profile":{"email":"me@example.com","email_verified":true},
                           "https://api.openai.com/auth":{"chatgpt_plan_type":null}})"),
       Identity{std::nullopt, "me@example.com"}},
      // A claim of the wrong shape names nothing, and spoils nothing else.
      {tokenWithClaims(R"({"name":"Me","https://api.openai.com/profile":"me@example.com",
                           "https://api.openai.com/auth":{"chatgpt_plan_type":3}})"),
       Identity{std::nullopt, std::nullopt, "Me"}},
  };
  for (const auto& c : cases) {
    auto found = Credentials::codexFromDocument(codexDocument("chatgpt", access, c.idToken), now);
    ASSERT_TRUE(found) << c.idToken;
    // The account id is the document's, whatever the token says.
    EXPECT_EQ(found->identity, c.identity.merged({.accountId = "acct-1"})) << c.idToken;
  }
  TempDir home;
  writeFile(home / ".codex" / "auth.json", codexDocument("chatgpt", access, "x"));
  EXPECT_EQ(Credentials::codex(home.path(), now)->accessToken, access);
  TempDir empty;
  EXPECT_EQ(Credentials::codex(empty.path(), now), std::nullopt);
}

TEST(Credentials, CursorCookieCarriesTheUserPartAndTheWholeToken) {
  struct Case {
    std::string claims;
    std::optional<std::string> user;  // absent: no cookie
  } cases[] = {
      {R"({"sub":"auth0|user_01ABC","exp":1750000000})", "user_01ABC"},
      {R"({"sub":"google-oauth2|1234|"})", "1234"},
      {R"({"sub":"plainuser"})", "plainuser"},
      {R"({"sub":"||"})", "||"},
      {R"({"sub":"auth0|user","exp":1749999999})", std::nullopt},
      {R"({"exp":1750000100})", std::nullopt},
      {R"({"sub":12})", std::nullopt},
      // Nothing from the database may reach the request's header lines.
      {R"({"sub":"auth0|user\r\nX-Evil: 1"})", std::nullopt},
      {R"({"sub":"auth0|a;b"})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string token = tokenWithClaims(c.claims);
    std::optional<std::string> expected;
    if (c.user) expected = "WorkosCursorSessionToken=" + *c.user + "%3A%3A" + token;
    EXPECT_EQ(Credentials::cursorSessionCookieFromToken(token, now), expected) << c.claims;
  }
  EXPECT_EQ(Credentials::cursorSessionCookieFromToken("not a token", now), std::nullopt);
  EXPECT_EQ(Credentials::cursorSessionCookieFromToken(
                tokenWithClaims(R"({"sub":"u"})") + "\r\nX-Evil: 1", now),
            std::nullopt);
}

void writeCursorDatabase(const fs::path& home, const std::string& inserts) {
  fs::path path = Credentials::cursorDatabase(home);
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "create table ItemTable (key text unique on conflict replace, value blob);" + inserts;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(Credentials, CursorReadsItsStateDatabase) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  std::string token = tokenWithClaims(R"({"sub":"auth0|user_1","exp":1750000100})");
  writeCursorDatabase(home.path(),
                      "insert into ItemTable values ('cursorAuth/accessToken', '" + token +
                          "'), ('cursorAuth/stripeMembershipType', 'pro_plus'),"
                          " ('cursorAuth/cachedEmail', 'me@example.com'), ('other', null);");
  EXPECT_EQ(Credentials::cursorDatabase(home.path()),
            home / ".config/Cursor/User/globalStorage/state.vscdb");
  EXPECT_EQ(Credentials::cursorSessionCookie(home.path(), now),
            "WorkosCursorSessionToken=user_1%3A%3A" + token);
  EXPECT_EQ(Credentials::cursorIdentity(home.path()),
            (Identity{"Pro Plus", "me@example.com", std::nullopt}));
  EXPECT_EQ(
      Credentials::cursor(home.path(), now),
      (Credentials::Cursor{.sessionCookie = "WorkosCursorSessionToken=user_1%3A%3A" + token}));
  // The token has expired 101 seconds later: no cookie, but a sign-in that says so.
  EXPECT_EQ(Credentials::cursorSessionCookie(home.path(), now + Seconds(101)), std::nullopt);
  EXPECT_EQ(Credentials::cursor(home.path(), now + Seconds(101)),
            (Credentials::Cursor{.hasExpired = true}));
  EXPECT_TRUE(fs::is_empty(cache / "tidemark"));

  TempDir bare;
  writeCursorDatabase(bare.path(), "");
  EXPECT_EQ(Credentials::cursorSessionCookie(bare.path(), now), std::nullopt);
  EXPECT_EQ(Credentials::cursor(bare.path(), now), std::nullopt);
  EXPECT_EQ(Credentials::cursorIdentity(bare.path()), Identity{});

  TempDir none;
  EXPECT_EQ(Credentials::cursorSessionCookie(none.path(), now), std::nullopt);
  EXPECT_EQ(Credentials::cursorIdentity(none.path()), Identity{});
  EXPECT_TRUE(fs::is_empty(cache / "tidemark"));
}

// A machine with only Cursor's command line: its sign-in file gives the account's cookie; the
// editor's database, where there is one with a token, comes first.
TEST(Credentials, CursorWithoutItsEditorSignsInThroughTheCommandLine) {
  TempDir home, cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  std::string token = tokenWithClaims(R"({"sub":"google-oauth2|user_2","exp":1750000100})");
  writeFile(home / ".config/cursor/auth.json",
            R"({"accessToken":")" + token + R"(","refreshToken":"CURSORREFRESH"})");
  EXPECT_EQ(Credentials::cursorAgentSignInFile(home.path()), home / ".config/cursor/auth.json");
  EXPECT_EQ(
      Credentials::cursor(home.path(), now),
      (Credentials::Cursor{.sessionCookie = "WorkosCursorSessionToken=user_2%3A%3A" + token}));
  EXPECT_EQ(Credentials::cursor(home.path(), now + Seconds(101)),
            (Credentials::Cursor{.hasExpired = true}));

  std::string editor = tokenWithClaims(R"({"sub":"auth0|user_1","exp":1750000100})");
  writeCursorDatabase(home.path(),
                      "insert into ItemTable values ('cursorAuth/accessToken', '" + editor + "');");
  EXPECT_EQ(
      Credentials::cursor(home.path(), now),
      (Credentials::Cursor{.sessionCookie = "WorkosCursorSessionToken=user_1%3A%3A" + editor}));

  for (std::string broken : {"", "{", R"({"accessToken":7})", R"({"refreshToken":"R"})"}) {
    TempDir other;
    writeFile(other / ".config/cursor/auth.json", broken);
    EXPECT_EQ(Credentials::cursor(other.path(), now), std::nullopt) << broken;
  }
}

}  // namespace
