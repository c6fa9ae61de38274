#include <gtest/gtest.h>

#include "kit/signin/GeminiCredentials.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

const Date now = dateFromSeconds(1'750'000'000);

// As Gemini CLI writes them: the file (google-auth-library's credentials) and the secret
// store's item (its own token record).
std::string file(std::string_view token, long long expiry) {
  return R"({"access_token":")" + std::string(token) +
         R"(","refresh_token":"1//r","scope":"openid","token_type":"Bearer","expiry_date":)" +
         std::to_string(expiry) + "}";
}
std::string secret(std::string_view token, long long expiry) {
  return R"({"serverName":"main-account","token":{"accessToken":")" + std::string(token) +
         R"(","refreshToken":"1//r","tokenType":"Bearer","expiresAt":)" + std::to_string(expiry) +
         R"(},"updatedAt":1749990000000})";
}
const long long later = 1'750'003'600'000, earlier = 1'749'996'400'000;

}  // namespace

TEST(GeminiCredentials, ThePersonalSignInFileFirstThenTheSecretStore) {
  struct Case {
    const char* what;
    std::optional<std::string> settings, file, secret;
    std::optional<Credentials::Gemini> expected;
  };
  const std::string personal = R"({"security":{"auth":{"selectedType":"oauth-personal"}}})";
  const std::string apiKey = R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})";
  const Case cases[] = {
      {"the file", personal, file("ya29.file", later), secret("ya29.store", later),
       Credentials::Gemini{"ya29.file", false}},
      {"an expired file", personal, file("ya29.file", earlier), std::nullopt,
       Credentials::Gemini{"ya29.file", true}},
      {"the store when the settings choose no personal sign-in", apiKey, file("ya29.file", later),
       secret("ya29.store", later), Credentials::Gemini{"ya29.store", false}},
      {"the store without a file", personal, std::nullopt, secret("ya29.store", earlier),
       Credentials::Gemini{"ya29.store", true}},
      {"the store when the file has no token", personal, R"({"expiry_date":1})",
       secret("ya29.store", later), Credentials::Gemini{"ya29.store", false}},
      {"nothing", personal, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    if (c.settings) writeFile(home / ".gemini/settings.json", *c.settings);
    if (c.file) writeFile(home / ".gemini/oauth_creds.json", *c.file);
    auto store = [&](std::string_view service) -> std::optional<std::string> {
      return service == Credentials::geminiKeychainService ? c.secret : std::nullopt;
    };
    EXPECT_EQ(Credentials::gemini(home.path(), store, now), c.expected);
  }
}
