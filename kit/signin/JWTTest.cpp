#include <gtest/gtest.h>

#include "kit/signin/JWT.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tidemark;

namespace {

using tidemark::testing::base64url;

std::string token(std::string_view claims) {
  return tidemark::testing::tokenWithClaims(claims);
}

TEST(JWT, Base64IsStrict) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"+/+/", "\xfb\xff\xbf"},
      {"YQ", std::nullopt},          // unpadded
      {"YQ=", std::nullopt},         // length not a multiple of 4
      {"Y Q==", std::nullopt},       // a blank
      {"YWJj\nYWJj", std::nullopt},  // a line break
      {"YQ==YQ==", std::nullopt},    // padding in the middle
      {"Y===", std::nullopt},        // too much padding
      {"-_-_", std::nullopt},        // base64url's alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(JWT::base64Decode(c.text), c.bytes) << c.text;
}

TEST(JWT, ClaimsAreTheJSONObjectOfTheSecondPart) {
  // "?>" and "??" encode to "_" and "-" in base64url, so the rewrite is exercised.
  auto claims = JWT::claims(token(R"({"sub":"auth0|user_1","exp":1750000000.5,"n":null,)"
                                  R"("x":"??>>","admin":true,"roles":["a"],"o":{"k":1}})"));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->text("sub"), "auth0|user_1");
  EXPECT_EQ(claims->number("exp"), 1750000000.5);
  EXPECT_EQ(claims->text("x"), "\?\?>>");
  EXPECT_EQ(claims->text("exp"), std::nullopt);
  EXPECT_EQ(claims->number("sub"), std::nullopt);
  EXPECT_EQ(claims->values.at("n").kind, JWT::Claim::Kind::null);
  EXPECT_EQ(claims->values.at("admin"), (JWT::Claim{JWT::Claim::Kind::boolean, true, 0, ""}));
  EXPECT_EQ(claims->values.at("roles").text, R"(["a"])");
  EXPECT_EQ(claims->values.at("o").kind, JWT::Claim::Kind::object);

  // Empty parts are dropped before the second one is taken.
  std::string middle = base64url(R"({"sub":"s"})");
  EXPECT_EQ(JWT::claims("header.." + middle)->text("sub"), "s");
  EXPECT_EQ(JWT::claims("." + middle + "." + base64url(R"({"sub":"t"})"))->text("sub"), "t");
}

TEST(JWT, MalformedTokensHaveNoClaims) {
  std::string middle = base64url(R"({"sub":"s"})");
  for (const std::string& bad : std::vector<std::string>{
           "", "no-dots", "only.",
           "header." + middle.substr(0, 3) + " " + middle.substr(3) + ".sig",
           "header." + base64url("[1,2]") + ".sig", "header." + base64url("not json") + ".sig",
           "header." + base64url(R"({"sub":)") + ".sig",
           "header." + base64url("{\"sub\":\"\xff\"}") + ".sig", "header.a.sig"})
    EXPECT_EQ(JWT::claims(bad), std::nullopt) << bad;
}

TEST(JWT, ExpiryIsANumericExp) {
  EXPECT_EQ(JWT::expiry(token(R"({"exp":1750000000})")), dateFromSeconds(1750000000));
  EXPECT_EQ(JWT::expiry(token(R"({"exp":17.25})")), dateFromSeconds(17.25));
  EXPECT_EQ(JWT::expiry(token(R"({"exp":"1750000000"})")), std::nullopt);
  EXPECT_EQ(JWT::expiry(token(R"({"sub":"s"})")), std::nullopt);
  EXPECT_EQ(JWT::expiry("not a token"), std::nullopt);
}

TEST(JWT, AClaimBeyond64BitsSpoilsOnlyItself) {
  auto claims =
      JWT::claims(token(R"({"email":"me@example.com","iat":123456789012345678901234567890,)"
                        R"("nbf":1e400,"exp":1e400})"));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->text("email"), "me@example.com");
  EXPECT_EQ(claims->number("iat"), 1.2345678901234568e29);
  EXPECT_EQ(claims->number("nbf"), std::nullopt);
  EXPECT_EQ(claims->text("nbf"), std::nullopt);
  EXPECT_EQ(JWT::expiry(token(R"({"exp":1e400})")), std::nullopt);
}

}  // namespace
