#include <gtest/gtest.h>

#include "kit/fetch/StatusFetch.hpp"
#include "kit/status/StatusReader.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/ScopedVariable.hpp"

namespace tidemark::StatusReader {
namespace {

using testing::HttpsServer;
using testing::ScopedVariable;
using testing::ServerAnswer;

const Date now = *ISODate::parse("2026-12-21T09:00:00Z");

const std::string codexPage = R"({"page":{"updated_at":"2026-12-21T08:52:00Z"},
  "status":{"indicator":"major","description":"Partial System Outage"},
  "components":[{"id":"r","name":"Responses","status":"degraded_performance","position":1},
                {"id":"c","name":"Codex API","status":"partial_outage","position":2}],
  "incidents":[]})";

// A server standing in for the status sites, under /claude/, /codex/, /cursor/ and /gemini/.
struct StatusSites {
  HttpsServer server;
  ScopedVariable claude{"TIDEMARK_STATUS_CLAUDE", (server.baseUrl() + "/claude/").c_str()};
  ScopedVariable codex{"TIDEMARK_STATUS_CODEX", (server.baseUrl() + "/codex").c_str()};
  ScopedVariable cursor{"TIDEMARK_STATUS_CURSOR", (server.baseUrl() + "/cursor/").c_str()};
  ScopedVariable gemini{"TIDEMARK_STATUS_GEMINI", (server.baseUrl() + "/gemini/").c_str()};
  ScopedVariable copilot{"TIDEMARK_STATUS_COPILOT", (server.baseUrl() + "/copilot/").c_str()};
  Http::Session session{Http::Session::Options{server.caFile()}};

  Answer fetch(Agent agent, std::optional<std::string> etag = std::nullopt) {
    return StatusReader::fetch(agent, etag, session, now).get();
  }
};

TEST(StatusReader, RequestsTheSummaryWithATagOnlyWhenOneIsGiven) {
  ScopedVariable unset("TIDEMARK_STATUS_CODEX", nullptr);
  Http::Request plain = request(Agent::codex, std::nullopt);
  EXPECT_EQ(plain.url, "https://status.openai.com/api/v2/summary.json");
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.timeout, Seconds(10));
  EXPECT_EQ(plain.headers, (std::vector<Http::Header>{{"User-Agent", "Tidemark (Linux)"}}));
  Http::Request tagged = request(Agent::codex, "W/\"abc\"");
  EXPECT_EQ(tagged.headers, (std::vector<Http::Header>{{"User-Agent", "Tidemark (Linux)"},
                                                       {"If-None-Match", "W/\"abc\""}}));
  ScopedVariable set("TIDEMARK_STATUS_CLAUDE", "https://status.example.test/base");
  EXPECT_EQ(request(Agent::claude, std::nullopt).url,
            "https://status.example.test/base/api/v2/summary.json");
}

TEST(StatusReader, ASentTagThatStillHoldsIsUnchangedAndANewPageIsRead) {
  StatusSites sites;
  sites.server.handle("/codex/api/v2/summary.json", [](const testing::ReceivedRequest& r) {
    if (r.header("If-None-Match") == "\"v7\"") return ServerAnswer{304, {{"etag", "\"v7\""}}, ""};
    return ServerAnswer{200, {{"etag", "\"v7\""}}, codexPage};
  });

  EXPECT_EQ(sites.fetch(Agent::codex, "\"v7\""), Answer(Unchanged{}));
  Answer fresh = sites.fetch(Agent::codex);
  ASSERT_TRUE(std::holds_alternative<Read>(fresh));
  const Read& read = std::get<Read>(fresh);
  EXPECT_EQ(read.etag, "\"v7\"");
  EXPECT_EQ(read.status.level, StatusLevel::partial);
  EXPECT_EQ(read.status.detail(), "Codex API");
  EXPECT_EQ(read.status.checkedAt, now);

  auto seen = sites.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/codex/api/v2/summary.json");
  EXPECT_EQ(seen[0].headers[1],
            (std::pair<std::string, std::string>{"User-Agent", "Tidemark (Linux)"}));
  EXPECT_EQ(seen[0].header("If-None-Match"), "\"v7\"");
  EXPECT_EQ(seen[1].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(seen[1].body, "");
}

TEST(StatusReader, ProblemsAndTheirDescriptions) {
  StatusSites sites;
  std::string page = R"({"status":{"indicator":"none"}})";
  sites.server.answer("/claude/api/v2/summary.json", {200, {}, page});  // no ETag
  sites.server.answer("/codex/api/v2/summary.json", {429, {{"Retry-After", "60"}}, page});
  sites.server.answer("/cursor/api/v2/summary.json", {200, {}, "<html>maintenance</html>"});

  Answer untagged = sites.fetch(Agent::claude);
  ASSERT_TRUE(std::holds_alternative<Read>(untagged));
  EXPECT_EQ(std::get<Read>(untagged).etag, std::nullopt);
  EXPECT_EQ(std::get<Read>(untagged).status.level, StatusLevel::operational);

  EXPECT_EQ(sites.fetch(Agent::codex), Answer(Failed{BadResponse{429}}));
  EXPECT_EQ(description(BadResponse{429}), "no answer (429)");
  EXPECT_EQ(sites.fetch(Agent::cursor), Answer(Failed{Unreadable{}}));
  EXPECT_EQ(description(Unreadable{}), "unexpected answer");

  sites.server.answer("/cursor/api/v2/summary.json", {500, {}, page});
  EXPECT_EQ(sites.fetch(Agent::cursor), Answer(Failed{BadResponse{500}}));

  ScopedVariable gone("TIDEMARK_STATUS_CURSOR", (HttpsServer::refusingUrl() + "/").c_str());
  Answer offline = sites.fetch(Agent::cursor);
  ASSERT_TRUE(std::holds_alternative<Failed>(offline));
  const Problem& problem = std::get<Failed>(offline).problem;
  ASSERT_TRUE(std::holds_alternative<Offline>(problem));
  EXPECT_FALSE(std::get<Offline>(problem).error.empty());
  EXPECT_EQ(description(problem), "offline");
  // A page that does not answer in time says so in our words, not the transport's.
  const Answer late = answer(Agent::cursor,
                             std::unexpected(Http::TransportError{
                                 "Operation timed out after 10000 milliseconds", false, true}),
                             Date{});
  EXPECT_EQ(late, Answer(Failed{Offline{"Operation timed out after 10000 milliseconds", true}}));
  EXPECT_EQ(description(std::get<Failed>(late).problem), "no answer within 10 s");
}

TEST(StatusReader, EveryAgentsPageIsFetchedAtOnce) {
  StatusSites sites;
  const int pages = static_cast<int>(allAgents.size());
  for (Agent agent : allAgents) {
    if (info(agent).statusFeedKind == StatusFeed::googleCloud)
      sites.server.answer("/" + std::string(rawValue(agent)) + "/incidents.json",
                          {.status = 200, .body = "[]", .holdUntilOpen = pages});
    else
      sites.server.answer("/" + std::string(rawValue(agent)) + "/api/v2/summary.json",
                          {.status = 200, .body = codexPage, .holdUntilOpen = pages});
  }
  std::vector<std::future<Answer>> answers;
  for (Agent agent : allAgents)
    answers.push_back(StatusReader::fetch(agent, std::nullopt, sites.session, now));
  for (auto& a : answers) EXPECT_TRUE(std::holds_alternative<Read>(a.get()));
  EXPECT_EQ(sites.server.mostOpenAtOnce(), pages);
}

}  // namespace
}  // namespace tidemark::StatusReader
