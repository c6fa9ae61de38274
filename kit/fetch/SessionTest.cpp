#include <gtest/gtest.h>
#include <stdlib.h>

#include "kit/fetch/Session.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/ScopedVariable.hpp"

namespace tidemark::Http {
namespace {

using testing::HttpsServer;
using testing::ScopedVariable;
using testing::ServerAnswer;
using namespace std::chrono_literals;

Session trusting(const HttpsServer& server) {
  return Session(Session::Options{server.caFile()});
}

Result get(Session& session, std::string url, std::vector<Header> headers = {},
           std::chrono::duration<double> timeout = 10s) {
  return session.send({.url = std::move(url), .headers = std::move(headers), .timeout = timeout})
      .get();
}

TEST(HttpSession, SendsExactlyTheHeadersSetInTheirOrderAndReadsTheWholeAnswer) {
  HttpsServer server;
  server.answer("/api/usage",
                {200, {{"Content-Type", "application/json"}, {"etag", "\"v1\""}}, "{\"ok\":true}"});
  Session session = trusting(server);
  Result result = get(session, server.baseUrl() + "/api/usage",
                      {{"Authorization", "Bearer t0k"},
                       {"anthropic-beta", "oauth-2025-04-20"},
                       {"User-Agent", "Tidemark (Linux)"}});

  ASSERT_TRUE(result.has_value()) << result.error().description;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "{\"ok\":true}");
  EXPECT_EQ(result->header("ETag"), "\"v1\"");
  EXPECT_EQ(result->header("CONTENT-type"), "application/json");
  EXPECT_EQ(result->header("Last-Modified"), std::nullopt);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/api/usage");
  EXPECT_EQ(seen[0].body, "");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seen[0].headers, (Pairs{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                    {"Authorization", "Bearer t0k"},
                                    {"anthropic-beta", "oauth-2025-04-20"},
                                    {"User-Agent", "Tidemark (Linux)"}}));
}

TEST(HttpSession, RunsSeveralRequestsAtOnce) {
  HttpsServer server;
  // Each answer waits until three requests are open: sent one after another, none would be.
  server.answer("/a", {.status = 200, .body = "a", .holdUntilOpen = 3});
  server.answer("/b", {.status = 201, .body = "b", .holdUntilOpen = 3});
  server.answer("/c", {.status = 202, .body = "c", .holdUntilOpen = 3});
  Session session = trusting(server);
  auto a = session.send({.url = server.baseUrl() + "/a"});
  auto b = session.send({.url = server.baseUrl() + "/b"});
  auto c = session.send({.url = server.baseUrl() + "/c"});
  EXPECT_EQ(c.get()->body, "c");
  EXPECT_EQ(a.get()->status, 200);
  EXPECT_EQ(b.get()->status, 201);
  EXPECT_EQ(server.mostOpenAtOnce(), 3);
}

TEST(HttpSession, NeverFollowsARedirect) {
  HttpsServer server;
  server.answer("/start", {302, {{"Location", "/elsewhere"}}, ""});
  server.answer("/elsewhere", {200, {}, "followed"});
  Session session = trusting(server);
  Result result = get(session, server.baseUrl() + "/start", {{"Authorization", "Bearer secret"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 302);
  EXPECT_EQ(result->header("location"), "/elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, PassesOnAnyStatusWithItsBody) {
  HttpsServer server;
  server.answer("/busy", {429, {{"Retry-After", "30"}}, "slow down"});
  server.answer("/same", {304, {{"ETag", "\"v1\""}}, ""});
  Session session = trusting(server);
  Result busy = get(session, server.baseUrl() + "/busy");
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 429);
  EXPECT_EQ(busy->body, "slow down");
  Result same = get(session, server.baseUrl() + "/same");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(get(session, server.baseUrl() + "/nothing-here")->status, 404);
}

TEST(HttpSession, AnAnswerPastItsLimitIsCutOff) {
  // An endless answer (ended only by the cap: the time-out is a minute away) and one that
  // says at once that it is too long; an answer of exactly the limit still passes.
  HttpsServer server;
  server.answer("/endless", {.status = 200, .body = std::string(65536, 'x'), .endless = true});
  server.answer("/long", {200, {}, std::string(5000, 'y')});
  server.answer("/exact", {200, {}, std::string(4096, 'z')});
  Session session = trusting(server);
  Result endless = get(session, server.baseUrl() + "/endless", {}, 60s);
  ASSERT_FALSE(endless.has_value());
  EXPECT_TRUE(endless.error().tooLarge) << endless.error().description;

  Request small{.url = server.baseUrl() + "/long", .bodyLimit = 4096};
  Result cut = session.send(small).get();
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().tooLarge) << cut.error().description;
  small.url = server.baseUrl() + "/exact";
  Result exact = session.send(small).get();
  ASSERT_TRUE(exact.has_value()) << exact.error().description;
  EXPECT_EQ(exact->body.size(), 4096u);

  Result refused = get(session, HttpsServer::refusingUrl());
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().tooLarge);
}

TEST(HttpSession, TransportFailuresCarryLibcurlsDescription) {
  HttpsServer server;
  server.answer("/slow", {.status = 200, .delay = 3000ms});
  Session session = trusting(server);

  Result late = get(session, server.baseUrl() + "/slow", {}, 300ms);
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().description.find("timed out"), std::string::npos)
      << late.error().description;
  EXPECT_TRUE(late.error().timedOut);

  Result refused = get(session, HttpsServer::refusingUrl() + "/x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().description.empty());
  EXPECT_FALSE(refused.error().timedOut);
}

TEST(HttpSession, VerifiesTheCertificateAndTheHostName) {
  HttpsServer server;
  server.answer("/x", {200, {}, "secret page"});
  // Without the server's certificate among the trusted ones the connection is refused.
  Session untrusting(Session::Options{std::filesystem::path("/etc/ssl/certs/ca-certificates.crt")});
  Result unknown = get(untrusting, server.baseUrl() + "/x");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(server.requests().empty());

  // A trusted certificate made out to another name does not do for 127.0.0.1.
  HttpsServer impostor("DNS:elsewhere.test");
  impostor.answer("/x", {200, {}, "secret page"});
  Session session = trusting(impostor);
  Result wrongName = get(session, impostor.baseUrl() + "/x");
  ASSERT_FALSE(wrongName.has_value());
  EXPECT_TRUE(impostor.requests().empty());

  // The name in the certificate does.
  Session good = trusting(server);
  EXPECT_EQ(get(good, "https://localhost:" + std::to_string(server.port()) + "/x")->body,
            "secret page");
}

TEST(HttpSession, SendsNothingToAnAddressThatIsNotHttps) {
  HttpsServer server;
  Session session = trusting(server);
  for (std::string url :
       {"http://127.0.0.1:" + std::to_string(server.port()) + "/x",
        std::string("ftp://example.com/"), std::string("https:///x"), std::string("")}) {
    Result result = get(session, url);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error().description, "not an https address: " + url);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, RefusesHeadersThatWouldBreakTheirLine) {
  HttpsServer server;
  Session session = trusting(server);
  for (Header bad : std::vector<Header>{{"Cookie", "a=b\r\nX-Evil: 1"},
                                        {"Authorization", "Bearer x\ny"},
                                        {"X-Evil:", "1"},
                                        {"", "1"},
                                        {"Cookie", std::string("a\0b", 3)}}) {
    Result result =
        get(session, server.baseUrl() + "/x", {{"User-Agent", "Tidemark (Linux)"}, bad});
    ASSERT_FALSE(result.has_value()) << bad.name;
    EXPECT_EQ(result.error().description,
              "a header that does not fit one header line: " + bad.name);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, OpenRequestsEndAsCancelledWhenTheSessionGoesAway) {
  HttpsServer server;
  server.answer("/slow", {.status = 200, .delay = 5000ms});
  std::future<Result> pending;
  {
    Session session = trusting(server);
    pending = session.send({.url = server.baseUrl() + "/slow"});
    while (server.requests().empty()) std::this_thread::sleep_for(10ms);
  }
  Result result = pending.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().description, "cancelled");
}

TEST(HttpSessionOptions, TheCaBundleFollowsTheEnvironment) {
  struct Case {
    const char* sslCertFile;
    const char* curlCaBundle;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"/a.pem", nullptr, "/a.pem"},    {nullptr, "/b.pem", "/b.pem"},
      {"/a.pem", "/b.pem", "/a.pem"},   {"", "/b.pem", "/b.pem"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedVariable a("SSL_CERT_FILE", c.sslCertFile);
    ScopedVariable b("CURL_CA_BUNDLE", c.curlCaBundle);
    EXPECT_EQ(Session::Options::fromEnvironment().caBundle, c.expected)
        << (c.sslCertFile ? c.sslCertFile : "-") << " " << (c.curlCaBundle ? c.curlCaBundle : "-");
  }
}

}  // namespace
}  // namespace tidemark::Http
