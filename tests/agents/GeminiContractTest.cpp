// The real Gemini CLI (tests/agents/versions) run in a fresh home, signed in with a made-up
// Google sign-in, against a stand-in of its Code Assist endpoint on loopback
// (CODE_ASSIST_ENDPOINT): the interactive `gemini` in a private tmux server writes a
// conversation, `tidemark read --home` shows it as Gemini CLI itself does, and `tidemark fetch`
// against the same stand-in shows the quota buckets Gemini CLI's /model view shows. Gemini CLI
// checks its token at Google's fixed tokeninfo address: the outside guard tunnels that one host
// to the stand-in, whose certificate Gemini CLI is made to trust (NODE_EXTRA_CA_CERTS). Every
// test fails when the agent tried to reach anything else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>

#include "kit/support/ISODate.hpp"
#include "tests/agents/AgentPackage.hpp"
#include "tests/agents/standins/OutsideGuard.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::ServerAnswer;

constexpr std::string_view geminiPackage = "@google/gemini-cli";
constexpr std::string_view model = "gemini-2.5-pro";
// The stand-in's prompt tokens: 30 % of the model's 1 048 576-token window.
constexpr int64_t promptTokens = 314573;

ServerAnswer jsonAnswer(std::string body) {
  return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

// The answers Code Assist gives, in the shapes of Gemini CLI's code_assist/types.ts.
std::string loadCodeAssist() {
  return R"({"currentTier":{"id":"standard-tier","name":"Gemini Code Assist",)"
         R"("hasOnboardedPreviously":true},"cloudaicompanionProject":"standin-project-42",)"
         R"("paidTier":{"id":"g1-pro-tier","name":"Google AI Pro","availableCredits":)"
         R"([{"creditType":"GOOGLE_ONE_AI","creditAmount":"250"}]}})";
}
std::string quota(const std::string& resetTime) {
  return R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.75,)"
         R"("remainingAmount":"75","resetTime":")" +
         resetTime +
         R"(","tokenType":"REQUESTS"},{"modelId":"gemini-2.5-flash","remainingFraction":0.9,)"
         R"("resetTime":")" +
         resetTime + R"(","tokenType":"REQUESTS"}]})";
}
// One streamed answer with its usage, as server-sent events.
std::string streamed() {
  return "data: " +
         std::string(R"({"response":{"candidates":[{"content":{"role":"model","parts":)"
                     R"([{"text":"Hello from the stand-in."}]},"finishReason":"STOP"}],)"
                     R"("usageMetadata":{"promptTokenCount":)" +
                     std::to_string(promptTokens) +
                     R"(,"candidatesTokenCount":12,"totalTokenCount":314585,)"
                     R"("cachedContentTokenCount":1000},"modelVersion":"gemini-2.5-pro"},)"
                     R"("traceId":"t1"})") +
         "\n\n";
}
// The answer to Gemini CLI's own small asks (its router's classifier, a session's summary).
std::string classified() {
  return R"({"response":{"candidates":[{"content":{"role":"model","parts":[{"text":)"
         R"("{\"reasoning\":\"simple\",\"model_choice\":\"pro\",\"complexity_reasoning\":)"
         R"(\"simple\",\"complexity_score\":10}"}]},"finishReason":"STOP"}],)"
         R"("usageMetadata":{"promptTokenCount":10,"candidatesTokenCount":2,"totalTokenCount":12}}})";
}
// Google's tokeninfo answer for a live token.
std::string tokenInfo() {
  return R"({"aud":"standin","scope":"https://www.googleapis.com/auth/cloud-platform )"
         R"(https://www.googleapis.com/auth/userinfo.email","expires_in":3500,)"
         R"("email":"dev@example.com"})";
}

std::string found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

bool eventually(const std::function<bool()>& condition, int seconds = 60) {
  return testing::eventually(condition, std::chrono::seconds(seconds),
                             std::chrono::milliseconds(100));
}

class GeminiContract : public ::testing::Test {
 protected:
  void SetUp() override {
    auto command = testing::agentCommand(std::string(geminiPackage), "gemini");
    ASSERT_TRUE(command.has_value()) << command.error();
    gemini_ = *command;
    fs::create_directories(project_);
    fs::create_directories(state_);
    resetTime_ = ISODate::format(currentDate() + Seconds(6 * 3600));
    server_.answer("/tokeninfo", jsonAnswer(tokenInfo()));
    server_.answer("/v1internal:loadCodeAssist", jsonAnswer(loadCodeAssist()));
    server_.answer("/v1internal:retrieveUserQuota", jsonAnswer(quota(resetTime_)));
    server_.answer("/v1internal:listExperiments", jsonAnswer("{}"));
    server_.answer("/v1internal:generateContent", jsonAnswer(classified()));
    server_.answer("/v1internal:countTokens", jsonAnswer(R"({"totalTokens":10})"));
    server_.answer("/v1internal:recordCodeAssistMetrics", jsonAnswer("{}"));
    server_.answer("/v1internal:streamGenerateContent",
                   {200, {{"Content-Type", "text/event-stream"}}, streamed()});
    guard_.answerAt("oauth2.googleapis.com", server_.port());
    signIn();
  }

  void TearDown() override {
    EXPECT_EQ(guard_.requests(), std::vector<std::string>{})
        << "Gemini CLI " << testing::agentVersion(std::string(geminiPackage))
        << " tried to reach the outside";
  }

  // A personal Google sign-in whose token is good for an hour, the account Gemini CLI caches
  // (else it asks Google for the profile), no statistics or update checks, and a footer that
  // shows the model and the context used.
  void signIn() {
    const fs::path folder = home_ / ".gemini";
    testing::writeFile(folder / "oauth_creds.json",
                       R"({"access_token":"ya29.standin","refresh_token":"1//standin",)"
                       R"("scope":"https://www.googleapis.com/auth/cloud-platform",)"
                       R"("token_type":"Bearer","expiry_date":)" +
                           std::to_string(testing::inAnHour() * 1000) + "}");
    testing::writeFile(folder / "settings.json",
                       R"({"security":{"auth":{"selectedType":"oauth-personal"}},)"
                       R"("privacy":{"usageStatisticsEnabled":false},)"
                       R"("general":{"enableAutoUpdate":false,)"
                       R"("enableAutoUpdateNotification":false},)"
                       R"("ui":{"footer":{"items":["model-name","context-used"]}}})");
    testing::writeFile(folder / "google_accounts.json", R"({"active":"dev@example.com","old":[]})");
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = guard_.environment();
    env.merge(
        std::map<std::string, std::string>{{"HOME", home_.string()},
                                           {"CODE_ASSIST_ENDPOINT", server_.baseUrl()},
                                           {"NODE_EXTRA_CA_CERTS", server_.caFile().string()},
                                           {"TIDEMARK_GEMINI_BASE", server_.baseUrl()},
                                           {"SSL_CERT_FILE", server_.caFile().string()},
                                           {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                           {"XDG_STATE_HOME", (home_ / ".local/state").string()},
                                           {"TIDEMARK_GROUP_CONTAINER", state_.string()},
                                           {"TERM", "xterm-256color"},
                                           {"TMUX", ""}});
    return env;
  }

  // Gemini CLI in the project folder with only this test's environment: none of the user's
  // own keys or projects.
  std::vector<std::string> geminiIn(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "-C", project_.string(),
                                     "PATH=" + std::string(std::getenv("PATH"))};
    for (const auto& [name, value] : environment())
      if (!value.empty()) argv.push_back(name + "=" + value);
    argv.push_back(gemini_.string());
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  RunResult tidemark(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {testing::builtProgram("apps/tidemark/tidemark")};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::run(argv, environment());
  }

  testing::TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path project_ = home_ / "tide";
  fs::path state_ = dir_ / "state";
  fs::path gemini_;
  std::string resetTime_;
  testing::HttpsServer server_{"IP:127.0.0.1,DNS:localhost,DNS:oauth2.googleapis.com"};
  testing::OutsideGuard guard_;
};

TEST_F(GeminiContract, ALiveConversationShowsAsGeminiShowsItAndFetchGivesItsBuckets) {
  testing::TmuxServer tmux(dir_ / "tmux", "tidemark-gemini-" + std::to_string(getpid()));
  std::vector<std::string> words = {"new-session", "-d", "-x", "160", "-y", "50", "--"};
  for (const std::string& w : geminiIn({"--model", std::string(model)})) words.push_back(w);
  ASSERT_EQ(tmux.tmux(words).status, 0);
  auto screen = [&] { return tmux.tmux({"capture-pane", "-p", "-J"}).out; };
  auto shows = [&](const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  };
  // The text is seen in the input before Enter is pressed: keys that come at once read as a
  // paste, whose Enter is part of the text.
  auto type = [&](const std::string& text) {
    tmux.tmux({"send-keys", "-l", text});
    shows("> " + text);
    tmux.tmux({"send-keys", "Enter"});
  };

  // A fresh home asks whether to trust the folder; trusting it starts Gemini CLI again.
  ASSERT_TRUE(shows("Do you trust the files in this folder?")) << screen();
  tmux.tmux({"send-keys", "Enter"});
  ASSERT_TRUE(shows("Type your message")) << screen();
  type("say hello");
  ASSERT_TRUE(shows("Hello from the stand-in.")) << screen();

  // Gemini CLI's own /model view: the Pro bucket 25 % used, the Flash one 10 %.
  type("/model");
  ASSERT_TRUE(shows("Model usage")) << screen();
  const std::string view = screen();
  const std::string shownPro = found(view, R"(Pro\s+\S+\s+(\d+)%)");
  const std::string shownFlash = found(view, R"(Flash\s+\S+\s+(\d+)%)");
  EXPECT_EQ(shownPro, "25") << view;
  EXPECT_EQ(shownFlash, "10") << view;
  tmux.tmux({"send-keys", "Escape"});

  // The conversation: its first prompt, the model, the tokens and the context of the model's
  // window, of the process in the pane (the wrapper, not the child it restarted).
  const std::string pane = found(tmux.tmux({"list-panes", "-F", "#{pane_pid}"}).out, "(\\d+)");
  RunResult read;
  ASSERT_TRUE(eventually([&] {
    read = tidemark({"read", "--home", home_.string(), "--json", "--agents", "gemini"});
    return read.out.find(R"("agent":"gemini")") != std::string::npos;
  })) << read.out
      << read.err;
  EXPECT_NE(read.out.find(R"("name":"say hello")"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("project":"tide")"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("model":"gemini-2.5-pro")"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("contextTokens":314573)"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("contextPercent":30)"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("pid":)" + pane + ","), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("isBusy":false)"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("email":"dev@example.com")"), std::string::npos) << read.out;

  // A prompt whose answer is on its way: Gemini CLI has written the prompt and nothing of the
  // answer, and the conversation is busy until the answer comes.
  server_.answer(
      "/v1internal:streamGenerateContent",
      {200, {{"Content-Type", "text/event-stream"}}, streamed(), std::chrono::seconds(8)});
  type("and again");
  ASSERT_TRUE(eventually(
      [&] {
        read = tidemark({"read", "--home", home_.string(), "--json", "--agents", "gemini"});
        return read.out.find(R"("isBusy":true)") != std::string::npos;
      },
      20))
      << read.out;
  EXPECT_NE(read.out.find(R"("name":"say hello")"), std::string::npos) << read.out;
  ASSERT_TRUE(eventually(
      [&] {
        read = tidemark({"read", "--home", home_.string(), "--json", "--agents", "gemini"});
        return read.out.find(R"("isBusy":false)") != std::string::npos;
      },
      30))
      << read.out;
  // Gemini CLI's footer counts the context once the next turn has begun: the model and its
  // context used, the figure tidemark read.
  ASSERT_TRUE(eventually(
      [&] {
        std::string shown = found(screen(), R"(gemini-2\.5-pro\s+(\d+)% used)");
        return !shown.empty() && shown != "0";
      },
      20))
      << screen();
  EXPECT_EQ(found(screen(), R"(gemini-2\.5-pro\s+(\d+)% used)"), "30") << screen();

  // The account, asked as Gemini CLI asks it: one window per bucket, as /model shows them.
  RunResult fetched = tidemark({"fetch", "--home", home_.string(), "--json", "--agents", "gemini"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_NE(fetched.out.find(R"("title":"Daily · 2.5 Pro","percentUsed":)" + shownPro + ","),
            std::string::npos)
      << fetched.out;
  EXPECT_NE(fetched.out.find(R"("title":"Daily · 2.5 Flash","percentUsed":)" + shownFlash + ","),
            std::string::npos)
      << fetched.out;
  EXPECT_NE(fetched.out.find(R"("plan":"Google AI Pro")"), std::string::npos) << fetched.out;
  EXPECT_NE(fetched.out.find("\"resetsAt\":\"" + resetTime_.substr(0, 19)), std::string::npos)
      << fetched.out;
  EXPECT_EQ(fetched.out.find("ya29.standin"), std::string::npos);
  bool askedWithProject = false;
  for (const auto& request : server_.requests())
    if (request.path() == "/v1internal:retrieveUserQuota" &&
        request.header("Authorization") == "Bearer ya29.standin" &&
        request.body == R"({"project":"standin-project-42"})")
      askedWithProject = true;
  EXPECT_TRUE(askedWithProject);
}

}  // namespace
}  // namespace tidemark
