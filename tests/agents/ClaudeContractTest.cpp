// The real Claude Code (tests/agents/versions) run in a fresh home against the stand-in of its
// model service on loopback, signed in with a made-up subscription, and what it wrote read by
// the built tidemark: `claude -p` for transcripts, the interactive `claude` in a private tmux
// server for its session file, a permission prompt, /rename, /context and the status line. Each
// test holds what Claude Code itself shows against what tidemark prints, and fails when the
// agent tried to reach anything but its stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "kit/store/SnapshotStore.hpp"
#include "tests/agents/AgentPackage.hpp"
#include "tests/agents/InteractiveAgent.hpp"
#include "tests/agents/standins/ClaudeMessagesStandIn.hpp"
#include "tests/agents/standins/OutsideGuard.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;

constexpr std::string_view claudePackage = "@anthropic-ai/claude-code";
// The stand-in's usage: 30000 + 2000 + 1200 tokens in the context.
constexpr std::string_view contextTokens = "\"tokens\":33200";

std::string tidemarkProgram() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// Waits up to `seconds` for `condition`, looking every 100 ms.
bool eventually(const std::function<bool()>& condition, int seconds = 60) {
  return testing::eventually(condition, std::chrono::seconds(seconds),
                             std::chrono::milliseconds(100));
}

std::string readOrEmpty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first match of `pattern`'s group 1 in `text`, or "".
std::string found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// Every file under `folder` whose name ends in `suffix`.
std::vector<fs::path> filesEndingIn(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> out;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (it->path().string().ends_with(suffix)) out.push_back(it->path());
  return out;
}

class ClaudeContract : public ::testing::Test {
 protected:
  void SetUp() override {
    auto command = testing::agentCommand(std::string(claudePackage), "claude");
    ASSERT_TRUE(command.has_value()) << command.error();
    claude_ = *command;
    fs::create_directories(project_);
    fs::create_directories(state_);
  }

  void TearDown() override {
    EXPECT_EQ(guard_.requests(), std::vector<std::string>{})
        << "Claude Code " << testing::agentVersion(std::string(claudePackage))
        << " tried to reach the outside";
  }

  // Claude Code's folder: ~/.claude, or the one CLAUDE_CONFIG_DIR names.
  fs::path agentFolder() const { return configDir_.value_or(home_ / ".claude"); }
  fs::path accountFile() const {
    return configDir_ ? *configDir_ / ".claude.json" : home_ / ".claude.json";
  }

  // A Max 5x subscription signed in through OAuth, done with its first-run questions and
  // trusting the project folder; `statusLine` records every status-line input. The account is
  // `email`'s.
  void signIn(const std::string& email = "dev@example.com",
              const std::string& accountUuid = "acc-standin") {
    const long long expires = testing::inAnHour() * 1000;
    testing::writeFile(agentFolder() / ".credentials.json",
                       R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-standin",)"
                       R"("refreshToken":"sk-ant-ort01-standin","expiresAt":)" +
                           std::to_string(expires) +
                           R"(,"scopes":["user:inference","user:profile"],)"
                           R"("subscriptionType":"max","rateLimitTier":"default_claude_max_5x"}})");
    testing::writeFile(accountFile(),
                       R"({"hasCompletedOnboarding":true,"theme":"dark","projects":{")" +
                           project_.string() +
                           R"(":{"hasTrustDialogAccepted":true}},"oauthAccount":{"accountUuid":")" +
                           accountUuid + R"(","emailAddress":")" + email + R"("}})");
    testing::writeFile(agentFolder() / "settings.json",
                       R"({"statusLine":{"type":"command","command":"cat > ')" +
                           statusInput().string() + ".part' && mv '" + statusInput().string() +
                           ".part' '" + statusInput().string() + R"(' && echo Tide"}})");
  }

  fs::path statusInput() const { return dir_ / "status-input.json"; }

  // What every run sees: the fresh home, the stand-in, no outside traffic, nothing of the
  // user's own sign-ins, and the state folder of this test.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = guard_.environment();
    env.merge(std::map<std::string, std::string>{
        {"HOME", home_.string()},
        {"CLAUDE_CONFIG_DIR", configDir_ ? configDir_->string() : ""},
        {"ANTHROPIC_BASE_URL", standIn_.baseUrl()},
        {"ANTHROPIC_API_KEY", ""},
        {"ANTHROPIC_AUTH_TOKEN", ""},
        // The subscription's token given as the variable too: with only the file Claude Code
        // asks the real service for the account's profile first.
        {"CLAUDE_CODE_OAUTH_TOKEN", "sk-ant-oat01-standin"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        {"DISABLE_AUTOUPDATER", "1"},
        {"CLAUDE_CODE_DISABLE_OFFICIAL_MARKETPLACE_AUTOINSTALL", "1"},
        {"DISABLE_TELEMETRY", "1"},
        {"DISABLE_ERROR_REPORTING", "1"},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_STATE_HOME", (home_ / ".local/state").string()},
        {"TIDEMARK_GROUP_CONTAINER", state_.string()},
        {"TERM", "xterm-256color"},
        {"TMUX", ""}});
    return env;
  }

  std::vector<std::string> claudeIn(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-C", project_.string()};
    for (const auto& [name, value] : environment())
      if (!value.empty()) argv.push_back(name + "=" + value);
    for (const char* unset : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"})
      argv.insert(argv.begin() + 1, {"-u", unset});
    if (!configDir_) argv.insert(argv.begin() + 1, {"-u", "CLAUDE_CONFIG_DIR"});
    argv.push_back(claude_.string());
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  RunResult claudePrint(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = claudeIn({"-p"});
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::run(argv, environment());
  }

  RunResult tidemark(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {tidemarkProgram()};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::run(argv, environment());
  }

  // The one transcript Claude Code wrote.
  fs::path transcript() const {
    std::vector<fs::path> all = filesEndingIn(agentFolder() / "projects", ".jsonl");
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? fs::path() : all.front();
  }

  testing::TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path project_ = home_ / "tide";  // no git repository
  fs::path state_ = dir_ / "state";
  std::optional<fs::path> configDir_;
  fs::path claude_;
  testing::OutsideGuard guard_;
  testing::ClaudeMessagesStandIn standIn_;
};

// The session file of the running Claude Code.
std::string sessionFile(const fs::path& agentFolder, int64_t pid) {
  return readOrEmpty(agentFolder / "sessions" / (std::to_string(pid) + ".json"));
}

TEST_F(ClaudeContract, APrintedConversationGivesItsTokensModelAndPlanWithoutAMillionWindow) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "CLAUDE_CONFIG_DIR" : "~/.claude");
    if (moved) {
      configDir_ = dir_ / "accounts" / "work";
      fs::remove_all(home_ / ".claude");
      fs::remove(home_ / ".claude.json");
    }
    signIn();
    RunResult said = claudePrint({"say hello", "--model", "claude-opus-5-6"});
    ASSERT_EQ(said.status, 0) << said.err;
    EXPECT_EQ(said.out, "Done, from the stand-in.\n");

    // Every transcript carries the million-token mark in free text (a skill's description)
    // and a branch "HEAD" outside a repository: neither says anything of this conversation.
    const fs::path file = transcript();
    const std::string text = readOrEmpty(file);
    ASSERT_NE(text.find("[1m]"), std::string::npos);
    ASSERT_NE(text.find(R"("gitBranch":"HEAD")"), std::string::npos);
    RunResult decoded = tidemark({"decode", "claude-transcript", file.string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_NE(decoded.out.find(contextTokens), std::string::npos) << decoded.out;
    EXPECT_EQ(decoded.out.find("\"percent\""), std::string::npos) << decoded.out;
    EXPECT_EQ(decoded.out.find("\"branch\""), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find(R"("model":"Opus 5.6")"), std::string::npos) << decoded.out;

    // The plan and the e-mail, as Claude Code's /status gives them ("Claude Max account").
    RunResult read = tidemark({"read", "--home", home_.string(), "--json"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find(R"("plan":"Max 5x")"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find(R"("email":"dev@example.com")"), std::string::npos) << read.out;
  }
}

TEST_F(ClaudeContract, APromptSnapshotLongerThanTheTailStillLeavesTheNewestUsageFound) {
  signIn();
  std::string prompt;
  while (prompt.size() < 400000) prompt += "- keep every line of this note short and plain\n";
  testing::writeFile(dir_ / "long-prompt.md", prompt);
  RunResult said =
      claudePrint({"say hello", "--append-system-prompt-file", (dir_ / "long-prompt.md").string()});
  ASSERT_EQ(said.status, 0) << said.err;

  // The usage line lies before a prompt snapshot that is longer than the 256 KiB tail.
  const std::string text = readOrEmpty(transcript());
  size_t usage = text.rfind(R"("cache_read_input_tokens":1200)");
  size_t snapshot = text.rfind(R"("type":"prompt_snapshot")");
  ASSERT_NE(usage, std::string::npos);
  ASSERT_NE(snapshot, std::string::npos);
  ASSERT_GT(snapshot, usage);
  size_t lineEnd = text.find('\n', snapshot);
  ASSERT_GT(lineEnd - text.rfind('\n', snapshot), 262144u);

  RunResult decoded = tidemark({"decode", "claude-transcript", transcript().string()});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(decoded.out.find(contextTokens), std::string::npos) << decoded.out;
}

TEST_F(ClaudeContract, ALiveSessionShowsClaudesOwnContextFigureWindowsWaitAndName) {
  signIn();
  testing::InteractiveAgent live(dir_ / "tmux", "claude",
                                 claudeIn({"--permission-mode", "default"}));
  ASSERT_TRUE(live.started());
  ASSERT_TRUE(live.shows("Tide")) << live.screen();
  live.type("say hello");
  ASSERT_TRUE(live.shows("Done, from the stand-in.")) << live.screen();

  // What Claude Code shows: /context's "33.2k/400k tokens (8%)", and its status-line input.
  live.type("/context");
  ASSERT_TRUE(live.shows("tokens (")) << live.screen();
  const std::string shownPercent = found(live.screen(), R"(/\d+k tokens \((\d+)%\))");
  ASSERT_FALSE(shownPercent.empty()) << live.screen();
  live.press("Escape");
  std::string input;
  ASSERT_TRUE(eventually([&] {
    input = readOrEmpty(statusInput());
    return input.find(R"("rate_limits")") != std::string::npos &&
           input.find(R"("used_percentage":)" + shownPercent + ",") != std::string::npos;
  })) << input;

  // `tidemark statusline` fed exactly that input.
  RunResult line = testing::runWithInput({tidemarkProgram(), "statusline"}, input, environment());
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_NE(line.out.find("ctx " + shownPercent + "%"), std::string::npos) << line.out;
  EXPECT_NE(line.out.find("5h 23%"), std::string::npos) << line.out;
  EXPECT_NE(line.out.find("Weekly 41%"), std::string::npos) << line.out;

  // One conversation, of Claude Code's own process, with Claude Code's own figure.
  const int64_t pid = live.pid();
  const std::string session = sessionFile(agentFolder(), pid);
  ASSERT_NE(session.find(R"("procStart")"), std::string::npos) << session;
  RunResult read = tidemark({"read", "--home", home_.string(), "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find(R"("pid":)" + std::to_string(pid) + ","), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("contextPercent":)" + shownPercent + ","), std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find(R"("title":"5h","percentUsed":23)"), std::string::npos) << read.out;
  const fs::path stored = dir_ / "stored";
  ASSERT_EQ(
      tidemark({"read", "--home", home_.string(), "--write", "--dir", stored.string()}).status, 0);
  RunResult show = tidemark({"show", "--dir", stored.string(), "--json"});
  EXPECT_NE(show.out.find(R"("contextPercent":)" + shownPercent + ","), std::string::npos)
      << show.out;

  // A permission prompt: the session waits for its user.
  standIn_.askToRun("run the tool", "touch made-by-the-tool");
  live.type("please run the tool");
  ASSERT_TRUE(live.shows("Do you want to proceed?")) << live.screen();
  ASSERT_TRUE(eventually([&] {
    return sessionFile(agentFolder(), pid).find(R"("waitingFor":"permission prompt")") !=
           std::string::npos;
  })) << sessionFile(agentFolder(), pid);
  ASSERT_EQ(
      tidemark({"read", "--home", home_.string(), "--write", "--dir", stored.string()}).status, 0);
  RunResult waiting = tidemark({"show", "--dir", stored.string()});
  EXPECT_NE(waiting.out.find("waiting \u00b7 permission prompt"), std::string::npos) << waiting.out;
  RunResult json = tidemark({"show", "--dir", stored.string(), "--json"});
  EXPECT_NE(json.out.find(R"("waitingFor":"permission prompt")"), std::string::npos) << json.out;
  RunResult panel = tidemark({"line", "--dir", stored.string(), "--format", "json"});
  EXPECT_NE(panel.out.find(R"("waitingFor":"permission prompt","pid":)" + std::to_string(pid)),
            std::string::npos)
      << panel.out;

  // Declined: Claude Code's own marker is the newest user line, and names nothing.
  live.press("Escape");
  ASSERT_TRUE(eventually([&] {
    return readOrEmpty(transcript()).find("[Request interrupted by user") != std::string::npos &&
           sessionFile(agentFolder(), pid).find(R"("status":"idle")") != std::string::npos;
  }));
  read = tidemark({"read", "--home", home_.string(), "--json"});
  EXPECT_EQ(read.out.find("[Request interrupted"), std::string::npos) << read.out;
  EXPECT_EQ(read.out.find("waitingFor"), std::string::npos) << read.out;

  // /rename: the user's name names the conversation.
  live.type("/rename Tide work");
  ASSERT_TRUE(eventually([&] {
    return sessionFile(agentFolder(), pid).find(R"("nameSource":"user")") != std::string::npos;
  })) << sessionFile(agentFolder(), pid);
  read = tidemark({"read", "--home", home_.string(), "--json"});
  EXPECT_NE(read.out.find(R"("name":"Tide work")"), std::string::npos) << read.out;

  // A session file left behind naming a pid that another process uses now is no session, and
  // focus refuses that process.
  testing::Child sleeper({testing::sleepNamed(dir_ / "bin", "claude").string(), "60"});
  std::string stale = sessionFile(agentFolder(), pid);
  stale.replace(stale.find(R"("pid":)" + std::to_string(pid)),
                std::string(R"("pid":)" + std::to_string(pid)).size(),
                R"("pid":)" + std::to_string(sleeper.pid()));
  testing::writeFile(agentFolder() / "sessions" / (std::to_string(sleeper.pid()) + ".json"), stale);
  read = tidemark({"read", "--home", home_.string(), "--json"});
  EXPECT_EQ(read.out.find(R"("pid":)" + std::to_string(sleeper.pid())), std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find(R"("pid":)" + std::to_string(pid) + ","), std::string::npos) << read.out;
  RunResult focus = tidemark({"focus", "tidemark://focus?pid=" + std::to_string(sleeper.pid())});
  EXPECT_EQ(focus.status, 1);
  EXPECT_EQ(focus.err, "tidemark focus: process " + std::to_string(sleeper.pid()) +
                           " is not claude, codex, cursor, gemini or copilot\n");
}

// Two accounts in two homes, as Claude Code keeps them: ~/.claude and a CLAUDE_CONFIG_DIR of
// its own. The daemon, told both in [accounts], shows the windows Claude Code's status line gave
// in a session of the second home as that account's, and never as the first's.
TEST_F(ClaudeContract, TwoHomesAreTwoAccountsAndTheStatusLineCountsForItsSessionsHome) {
  signIn("me@example.com", "acc-personal");
  ASSERT_EQ(claudePrint({"say hello"}).status, 0);
  configDir_ = dir_ / "accounts" / "work";
  signIn("dev@work.example", "acc-work");
  {
    testing::InteractiveAgent live(dir_ / "tmux", "claude",
                                   claudeIn({"--permission-mode", "default"}));
    ASSERT_TRUE(live.started());
    ASSERT_TRUE(live.shows("Tide")) << live.screen();
    live.type("say hello");
    ASSERT_TRUE(live.shows("Done, from the stand-in.")) << live.screen();
    std::string input;
    ASSERT_TRUE(eventually([&] {
      input = readOrEmpty(statusInput());
      return input.find(R"("rate_limits")") != std::string::npos;
    })) << input;
    // Claude Code's transcript lies in the home it runs in: what ties the windows to it.
    EXPECT_NE(input.find(R"("transcript_path":")" + (*configDir_ / "projects").string()),
              std::string::npos)
        << input;
    ASSERT_EQ(testing::runWithInput({tidemarkProgram(), "statusline"}, input, environment()).status,
              0);
  }

  testing::writeFile(home_ / ".config/tidemark/tidemark.conf",
                     "[daemon]\nagents=claude\nnotify=false\ntray=false\n"
                     "[accounts]\nclaude=~/.claude;" +
                         configDir_->string() + " label=work\n");
  std::vector<std::string> argv = {"/usr/bin/env", "-u", "CLAUDE_CONFIG_DIR"};
  auto env = environment();
  env.erase("CLAUDE_CONFIG_DIR");  // the homes are the settings'
  // Neither the accounts nor the status pages are asked beyond loopback (nothing answers there).
  env["TIDEMARK_CLAUDE_API_BASE"] = "https://127.0.0.1:9";
  env["TIDEMARK_STATUS_CLAUDE"] = "https://127.0.0.1:9/";
  for (const auto& [name, value] : env)
    if (!value.empty()) argv.push_back(name + "=" + value);
  for (std::string word : {tidemarkProgram(), std::string("daemon"), std::string("--home"),
                           home_.string(), std::string("--dir"), state_.string()})
    argv.push_back(word);
  testing::Child daemon(argv);
  std::vector<std::string> windows;
  EXPECT_TRUE(eventually(
      [&] {
        windows.clear();
        if (auto s = SnapshotStore(state_).read())
          for (const UsageLimit& l : s->limitsFor(Agent::claude))
            windows.push_back(l.id() + " " + std::to_string(std::lround(l.percentUsed)) + " " +
                              l.accountLabel.value_or("-"));
        return !windows.empty();
      },
      30))
      << "no snapshot";
  EXPECT_EQ(windows,
            (std::vector<std::string>{"claude:dev@work.example|5h 23 work",
                                      "claude:dev@work.example|Weekly \u00b7 all models 41 work"}));
  kill(daemon.pid(), SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

}  // namespace
}  // namespace tidemark
