#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/store/SnapshotJson.hpp"

namespace tidemark {
namespace {

// A complete document whose every record has one key that a case below replaces.
const std::string valid =
    R"({"limits":[{"agent":"claude","title":"5h","percentUsed":12.5,"resetsAt":"2026-12-20T11:09:36Z","windowLength":18000}],)"
    R"("conversations":[{"agent":"codex","id":"2","name":"n","project":"p","isBusy":true,"pid":42,"contextTokens":100,"lastActivity":"2026-12-20T11:00:00Z"}],)"
    R"("lastWritten":{"cursor":"2026-12-20T10:00:00Z"},"readAt":"2026-12-20T11:09:36Z",)"
    R"("accounts":{"claude":{"fetchedAt":"2026-12-20T11:09:36Z"}},)"
    R"("credits":{"codex":{"balance":12.4,"currency":"USD","isUnlimited":false,"limitResets":2}},)"
    R"("identities":{"claude":{}}})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SnapshotJson, DecodesTheFullForm) {
  auto s = SnapshotJson::decode(valid);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->limits[0].resetsAt, dateFromSeconds(1'797'764'976));
  EXPECT_FALSE(s->limits[0].fullName);
  EXPECT_EQ(s->conversations[0].pid, 42);
  EXPECT_EQ(s->conversations[0].contextTokens, 100);
  EXPECT_FALSE(s->conversations[0].contextPercent);
  EXPECT_EQ(s->credits.at(Agent::codex).balance, 12.4);
  EXPECT_EQ(s->credits.at(Agent::codex).limitResets, 2);
  EXPECT_TRUE(s->identities.at(Agent::claude).isEmpty());
  EXPECT_EQ(SnapshotJson::encode(*s).text, valid);
}

TEST(SnapshotJson, EmptyListsAndMapsDecodeToAnEmptySnapshot) {
  auto s = SnapshotJson::decode(
      R"({"limits":[],"conversations":[],"lastWritten":{},"readAt":"2026-01-01T00:00:00Z","accounts":{},"credits":{},"identities":{}})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isEmpty());
}

TEST(SnapshotJson, AcceptsWhatIsLenientByDesign) {
  struct Case {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"null optional", R"("windowLength":18000)", R"("windowLength":18000,"fullName":null)"},
      {"unknown key", R"("readAt")", R"("somethingNew":[1,{"x":null}],"readAt")"},
      {"unknown key in a record", R"("pid":42)", R"("pid":42,"colour":"red")"},
      {"integer for a float", R"("percentUsed":12.5)", R"("percentUsed":12)"},
      {"fraction of a second", R"("readAt":"2026-12-20T11:09:36Z")",
       R"("readAt":"2026-12-20T11:09:36.250Z")"},
      {"numeric offset", R"("readAt":"2026-12-20T11:09:36Z")",
       R"("readAt":"2026-12-20T12:09:36+01:00")"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SnapshotJson::decode(replaced(valid, c.from, c.to))) << c.name;
}

TEST(SnapshotJson, RefusesEveryBreachOfTheForm) {
  struct Case {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"limits missing",
       R"("limits":[{"agent":"claude","title":"5h","percentUsed":12.5,"resetsAt":"2026-12-20T11:09:36Z","windowLength":18000}],)",
       ""},
      {"empty map missing", R"(,"identities":{"claude":{}})", ""},
      {"readAt missing", R"("readAt":"2026-12-20T11:09:36Z",)", ""},
      {"title missing", R"("title":"5h",)", ""},
      {"percentUsed missing", R"("percentUsed":12.5,)", ""},
      {"isBusy missing", R"("isBusy":true,)", ""},
      {"pid missing", R"("pid":42,)", ""},
      {"currency missing", R"("currency":"USD",)", ""},
      {"isUnlimited missing", R"(,"isUnlimited":false)", ""},
      {"percent as text", R"("percentUsed":12.5)", R"("percentUsed":"12.5")"},
      {"pid as float", R"("pid":42)", R"("pid":42.5)"},
      {"pid out of range", R"("pid":42)", R"("pid":18446744073709551615)"},
      {"tokens as float", R"("contextTokens":100)", R"("contextTokens":1e2)"},
      {"busy as number", R"("isBusy":true)", R"("isBusy":1)"},
      {"title as number", R"("title":"5h")", R"("title":5)"},
      {"optional of wrong type", R"("windowLength":18000)", R"("windowLength":"18000")"},
      {"limits as object", R"("limits":[)", R"("limits":{"a":)"},
      {"record as array", R"("identities":{"claude":{}})", R"("identities":{"claude":[]})"},
      {"unknown agent in a record", R"("agent":"claude")", R"("agent":"nano")"},
      {"agent in other case", R"("agent":"codex")", R"("agent":"Codex")"},
      {"unknown agent as map key", R"("lastWritten":{"cursor")", R"("lastWritten":{"nano")"},
      {"unknown agent as key of an empty record", R"({"claude":{}})", R"({"claude":{},"x":{}})"},
      {"numeric date", R"("readAt":"2026-12-20T11:09:36Z")", R"("readAt":1797246576)"},
      {"date without zone", R"("readAt":"2026-12-20T11:09:36Z")",
       R"("readAt":"2026-12-20T11:09:36")"},
      {"date only", R"("readAt":"2026-12-20T11:09:36Z")", R"("readAt":"2026-12-20")"},
      {"required null", R"("title":"5h")", R"("title":null)"},
      {"truncated", R"("identities":{"claude":{}}})", R"("identities":{"claude":{})"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(SnapshotJson::decode(replaced(valid, c.from, c.to))) << c.name;
  for (const char* text : {"", "null", "[]", "{}", "\"x\"", "{\"limits\":[]"})
    EXPECT_FALSE(SnapshotJson::decode(text)) << text;
}

TEST(SnapshotJson, SaysWhereAndHowADocumentBreaksItsForm) {
  struct Case {
    std::string text, why;
  } cases[] = {
      {"{\"limits\":[", "not JSON ("},
      {"[]", "not a JSON object"},
      {replaced(valid, R"("readAt":"2026-12-20T11:09:36Z",)", ""), "readAt is missing"},
      {replaced(valid, R"("title":"5h",)", ""), "limits[0].title is missing"},
      {replaced(valid, R"("pid":42)", R"("pid":42.5)"),
       "conversations[0].pid has the wrong type or value"},
      {replaced(valid, R"("lastWritten":{"cursor")", R"("lastWritten":{"nano")"),
       "lastWritten.nano is not an agent"},
      {replaced(valid, R"("balance":12.4)", R"("balance":"12.4")"),
       "credits.codex.balance has the wrong type or value"},
  };
  for (const auto& c : cases) {
    auto decoded = SnapshotJson::decodeExplained(c.text);
    ASSERT_FALSE(decoded) << c.why;
    EXPECT_TRUE(decoded.error().starts_with(c.why)) << decoded.error();
  }
  EXPECT_TRUE(SnapshotJson::decodeExplained(valid));
}

TEST(SnapshotJson, WritesOnlyPresentOptionals) {
  Snapshot s{{{Agent::claude, "Extra usage", 31, std::nullopt, std::nullopt, std::nullopt}},
             {},
             {},
             dateFromSeconds(0),
             {},
             {},
             {{Agent::codex, Identity()}}};
  EXPECT_EQ(
      SnapshotJson::encode(s).text,
      R"({"limits":[{"agent":"claude","title":"Extra usage","percentUsed":31}],"conversations":[],)"
      R"("lastWritten":{},"readAt":"1970-01-01T00:00:00Z","accounts":{},"credits":{},"identities":{"codex":{}}})");
}

// An agent's read problem goes both ways; documents without one (all older ones) have no key
// for it, and one of the wrong form is refused.
TEST(SnapshotJson, AReadProblemGoesBothWaysAndIsOptional) {
  Snapshot s{.readAt = dateFromSeconds(0)};
  s.readProblems[Agent::cursor] =
      "no room for a copy of its database (210 MB) in any private folder";
  std::string text = SnapshotJson::encode(s).text;
  EXPECT_TRUE(text.ends_with(
      R"("readProblems":{"cursor":"no room for a copy of its database (210 MB) in any private folder"}})"))
      << text;
  EXPECT_EQ(SnapshotJson::decode(text), s);
  EXPECT_EQ(SnapshotJson::encode(Snapshot{}).text.find("readProblems"), std::string::npos);
  for (std::string_view bad : {R"({"cursor":3})", R"({"nobody":"x"})", R"([])"}) {
    std::string document = SnapshotJson::encode(Snapshot{}).text;
    document.insert(document.size() - 1, ",\"readProblems\":" + std::string(bad));
    EXPECT_FALSE(SnapshotJson::decode(document)) << document;
  }
}

TEST(SnapshotJson, AWaitingConversationSaysWhatItWaitsForBothWays) {
  Snapshot s;
  s.readAt = dateFromSeconds(0);
  s.conversations = {{.id = "s1",
                      .name = "Port",
                      .project = "tidemark",
                      .pid = 7,
                      .waitingFor = "permission prompt"}};
  const std::string text = SnapshotJson::encode(s).text;
  EXPECT_NE(text.find(R"("isBusy":false,"waitingFor":"permission prompt","pid":7)"),
            std::string::npos)
      << text;
  EXPECT_EQ(SnapshotJson::decode(text), s);
  // A document from before has no such key: no conversation of it waits.
  std::string older = text;
  older.erase(older.find(R"("waitingFor")"),
              std::string(R"("waitingFor":"permission prompt",)").size());
  auto decoded = SnapshotJson::decode(older);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->conversations.at(0).waitingFor, std::nullopt);
}

TEST(SnapshotJson, RemoteMachinesRoundTripAndStayOptional) {
  Snapshot s;
  s.readAt = dateFromSeconds(0);
  s.conversations = {{.id = "r1",
                      .name = "Port",
                      .project = "app",
                      .pid = 9,
                      .host = "devbox",
                      .folder = "~/src/app",
                      .tmux = ConversationPane{"/tmp/tmux-1000/default", "%3", "work:1.1"}}};
  s.hosts = {{"devbox", {.answeredAt = dateFromSeconds(60)}}, {"gpu-1", {.problem = "unknown"}}};
  const std::string text = SnapshotJson::encode(s).text;
  EXPECT_NE(text.find(R"("host":"devbox","folder":"~/src/app","tmux":{"socket":)"
                      R"("/tmp/tmux-1000/default","id":"%3","name":"work:1.1"})"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(
      R"("hosts":{"devbox":{"answeredAt":"1970-01-01T00:01:00Z"},"gpu-1":{"problem":"unknown"}}})"))
      << text;
  EXPECT_EQ(SnapshotJson::decode(text), s);
  // Without remote machines the document is as it always was, and reads back the same.
  EXPECT_EQ(SnapshotJson::encode(*SnapshotJson::decode(valid)).text, valid);
  for (const char* hosts : {R"("hosts":[])", R"("hosts":{"a":{"answeredAt":5}})",
                            R"("hosts":{"a":{"problem":false}})", R"("hosts":{"a":"up"})"})
    EXPECT_FALSE(
        SnapshotJson::decode(replaced(valid, R"("readAt")", std::string(hosts) + R"(,"readAt")")))
        << hosts;
  auto wrongHost =
      SnapshotJson::decodeExplained(replaced(valid, R"("pid":42)", R"("pid":42,"host":1)"));
  ASSERT_FALSE(wrongHost);
  EXPECT_EQ(wrongHost.error(), "conversations[0].host has the wrong type or value");
  for (const char* pane : {R"("tmux":"%3")", R"("tmux":{"socket":"/s","id":"%3"})",
                           R"("tmux":{"socket":"/s","id":3,"name":"w:1.1"})", R"("folder":1)"})
    EXPECT_FALSE(
        SnapshotJson::decode(replaced(valid, R"("pid":42)", R"("pid":42,)" + std::string(pane))))
        << pane;
}

TEST(SnapshotJson, AWindowsAccountAndTheAccountsIdGoBothWays) {
  Snapshot s;
  s.readAt = dateFromSeconds(0);
  s.limits = {{.agent = Agent::claude,
               .title = "5h",
               .percentUsed = 40,
               .account = "work@example.com",
               .accountLabel = "work"}};
  s.identities[Agent::claude] = {.email = "work@example.com", .accountId = "a-1"};
  const std::string text = SnapshotJson::encode(s).text;
  EXPECT_NE(text.find(R"("percentUsed":40,"account":"work@example.com","accountLabel":"work"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"email":"work@example.com","accountId":"a-1"})"), std::string::npos)
      << text;
  EXPECT_EQ(SnapshotJson::decode(text), s);
  EXPECT_FALSE(
      SnapshotJson::decode(replaced(text, R"("account":"work@example.com")", R"("account":7)")));
  // A document of one account has no further accounts' key; one with them carries each named.
  EXPECT_EQ(text.find("furtherAccounts"), std::string::npos) << text;
  s.furtherAccounts[Agent::claude] = {{.fetchedAt = dateFromSeconds(60),
                                       .problem = "sign-in expired",
                                       .account = "me@home.example",
                                       .accountLabel = "home"}};
  s.limits.front().host = "devbox";
  const std::string further = SnapshotJson::encode(s).text;
  EXPECT_NE(further.find(R"("furtherAccounts":{"claude":[{"fetchedAt":"1970-01-01T00:01:00Z",)"
                         R"("problem":"sign-in expired","account":"me@home.example",)"
                         R"("accountLabel":"home"}]})"),
            std::string::npos)
      << further;
  EXPECT_NE(further.find(R"("accountLabel":"work","host":"devbox"})"), std::string::npos)
      << further;
  EXPECT_EQ(SnapshotJson::decode(further), s);
  EXPECT_FALSE(SnapshotJson::decode(replaced(further, R"("claude":[)", R"("nano":[)")));
}

TEST(SnapshotJson, SampleRoundTripLosesOnlyFractionsOfSeconds) {
  Date now = dateFromSeconds(1'797'764'976.75);
  auto decoded = SnapshotJson::decode(SnapshotJson::encode(Snapshot::sample(now)).text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Snapshot::sample(dateFromSeconds(1'797'764'976)));
}

TEST(SnapshotJson, TextsAreEscapedAndStayValid) {
  Snapshot s = Snapshot::sample(dateFromSeconds(0));
  s.conversations[0].name = "quote \" backslash \\ line\nend \x01 tab\t \xff bad";
  auto decoded = SnapshotJson::decode(SnapshotJson::encode(s).text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->conversations[0].name,
            "quote \" backslash \\ line\nend \x01 tab\t \xEF\xBF\xBD bad");
}

TEST(SnapshotJson, LargeNumbersReadBack) {
  for (double large : {1e18, 3.5555555555555557e21, 1.8446744073709552e19, -9.3e18, 1e308}) {
    Snapshot s = Snapshot::sample(dateFromSeconds(0));
    s.limits[0].percentUsed = large;
    auto decoded = SnapshotJson::decode(SnapshotJson::encode(s).text);
    ASSERT_TRUE(decoded) << SnapshotJson::encode(s).text;
    EXPECT_EQ(decoded->limits[0].percentUsed, large);
  }
}

TEST(SnapshotJson, NegativeZeroIsWrittenAsTheZeroItReadsBackAs) {
  Snapshot s = Snapshot::sample(dateFromSeconds(0));
  s.limits[0].percentUsed = -0.0;
  std::string text = SnapshotJson::encode(s).text;
  EXPECT_EQ(text.find(":-0,"), std::string::npos) << text;
  auto decoded = SnapshotJson::decode(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(SnapshotJson::encode(*decoded).text, text);
}

TEST(SnapshotJson, NonFiniteNumbersFailTheEncoding) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    Snapshot s = Snapshot::sample(dateFromSeconds(0));
    s.limits[2].percentUsed = bad;
    EXPECT_TRUE(SnapshotJson::encode(s).error);
    s = Snapshot::sample(dateFromSeconds(0));
    s.readAt = dateFromSeconds(bad);
    EXPECT_TRUE(SnapshotJson::encode(s).error);
  }
  EXPECT_FALSE(SnapshotJson::encode(Snapshot::sample(dateFromSeconds(0))).error);
  // Dates beyond the four-digit years have no document form either.
  for (double seconds : {-62167219201.0, 253402300800.0}) {
    Snapshot s = Snapshot::sample(dateFromSeconds(0));
    s.conversations[1].lastActivity = dateFromSeconds(seconds);
    EXPECT_TRUE(SnapshotJson::encode(s).error) << seconds;
  }
}

}  // namespace
}  // namespace tidemark
