// The real Copilot CLI (tests/agents/versions) run in a fresh home against the stand-in of
// GitHub's services on loopback, signed in with a made-up token, and what it wrote read by the
// built tidemark: `copilot -p` for the cached allowance, the interactive `copilot` in a private
// tmux server for a running session, its /context figure and a permission prompt, and `tidemark
// fetch` against an HTTPS stand-in giving the same user answer. Each test fails when the agent
// tried to reach anything but its stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>

#include "tests/agents/AgentPackage.hpp"
#include "tests/agents/InteractiveAgent.hpp"
#include "tests/agents/standins/CopilotApiStandIn.hpp"
#include "tests/agents/standins/OutsideGuard.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;

constexpr std::string_view copilotPackage = "@github/copilot";
constexpr std::string_view token = "ghu_standin0000000000000000000000000000";
// Never an outside request: no update check, no telemetry, no built-in MCP servers.
const std::vector<std::string> quietFlags = {"--no-auto-update", "--disable-builtin-mcps",
                                             "--disable-client-telemetry"};

std::string tidemarkProgram() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

bool eventually(const std::function<bool()>& condition, int seconds = 60) {
  return testing::eventually(condition, std::chrono::seconds(seconds),
                             std::chrono::milliseconds(100));
}

std::string found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// The session folders Copilot CLI made.
std::vector<fs::path> sessions(const fs::path& home) {
  std::vector<fs::path> out;
  std::error_code error;
  for (fs::directory_iterator it(home / ".copilot/session-state", error), end; !error && it != end;
       it.increment(error))
    if (it->is_directory() && !it->path().filename().string().starts_with('.'))
      out.push_back(it->path());
  return out;
}

class CopilotContract : public ::testing::Test {
 protected:
  void SetUp() override {
    auto command = testing::agentCommand(std::string(copilotPackage), "copilot");
    ASSERT_TRUE(command.has_value()) << command.error();
    copilot_ = *command;
    // The native program unpacks 235 MB of itself on its first run: once per installed version,
    // beside it, one test at a time.
    packages_ = copilot_.parent_path().parent_path() / ".copilot-packages";
    fs::create_directories(packages_);
    int lock = ::open((packages_.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    RunResult version = testing::run({copilot_.string(), "--version"}, environment());
    ::close(lock);
    ASSERT_EQ(version.status, 0) << version.err;
    fs::create_directories(project_);
    // A repository on a branch of its own, which the session records.
    for (std::vector<std::string> git :
         {std::vector<std::string>{"init", "-q", "-b", "tide-branch"},
          {"-c", "user.name=Tide", "-c", "user.email=tide@example.com", "commit", "-q",
           "--allow-empty", "-m", "start"}}) {
      git.insert(git.begin(), {"/usr/bin/git", "-C", project_.string()});
      ASSERT_EQ(testing::run(git).status, 0);
    }
  }

  void TearDown() override {
    EXPECT_EQ(guard_.requests(), std::vector<std::string>{})
        << "Copilot CLI " << testing::agentVersion(std::string(copilotPackage))
        << " tried to reach the outside";
  }

  // A fresh home signed in through COPILOT_GITHUB_TOKEN, with both of Copilot CLI's GitHub
  // addresses at the stand-in and nothing of the user's own GitHub sign-ins.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = guard_.environment();
    env.merge(
        std::map<std::string, std::string>{{"HOME", home_.string()},
                                           {"COPILOT_GITHUB_TOKEN", std::string(token)},
                                           {"GH_TOKEN", ""},
                                           {"GITHUB_TOKEN", ""},
                                           {"COPILOT_API_URL", standIn_.baseUrl()},
                                           {"COPILOT_DEBUG_GITHUB_API_URL", standIn_.baseUrl()},
                                           {"COPILOT_PKG_CACHE_HOME", packages_.string()},
                                           {"COPILOT_AUTO_UPDATE", "false"},
                                           {"COPILOT_HOME", ""},
                                           {"COPILOT_CACHE_HOME", ""},
                                           {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                           {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                                           {"XDG_STATE_HOME", (home_ / ".local/state").string()},
                                           {"TIDEMARK_GROUP_CONTAINER", (dir_ / "state").string()},
                                           {"TERM", "xterm-256color"},
                                           {"TMUX", ""}});
    return env;
  }

  std::vector<std::string> copilotIn(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-C", project_.string()};
    for (const char* unset : {"GH_TOKEN", "GITHUB_TOKEN", "COPILOT_HOME", "COPILOT_CACHE_HOME"})
      argv.insert(argv.begin() + 1, {"-u", unset});
    for (const auto& [name, value] : environment())
      if (!value.empty()) argv.push_back(name + "=" + value);
    argv.push_back(copilot_.string());
    argv.insert(argv.end(), quietFlags.begin(), quietFlags.end());
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  RunResult tidemark(const std::vector<std::string>& words,
                     std::map<std::string, std::string> extra = {}) const {
    std::vector<std::string> argv = {tidemarkProgram()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::map<std::string, std::string> env = environment();
    for (auto& [name, value] : extra) env[name] = value;
    return testing::run(argv, env);
  }

  testing::TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path project_ = home_ / "tide";
  fs::path copilot_, packages_;
  testing::OutsideGuard guard_;
  testing::CopilotApiStandIn standIn_;
};

TEST_F(CopilotContract, APromptLeavesTheCachedAllowanceThatReadAndFetchShow) {
  // A prompt that hangs is ended, and the test fails here rather than at its time-out.
  std::vector<std::string> prompt = copilotIn({"-p", "say hello", "--allow-all-tools"});
  prompt.insert(prompt.begin(), {"/usr/bin/timeout", "120"});
  RunResult said = testing::run(prompt, {});
  ASSERT_EQ(said.status, 0) << said.err;
  EXPECT_NE(said.out.find(testing::CopilotApiStandIn::reply), std::string::npos) << said.out;
  // What Copilot CLI counted of the stand-in's usage: "↑ 12.8k (3.0k cached) • ↓ 20".
  EXPECT_NE((said.out + said.err).find("12.8k (3.0k cached)"), std::string::npos)
      << said.out << said.err;

  // The cached allowance, read as it was left: 62.5 % of 300 premium requests remain.
  const fs::path cache = home_ / ".cache/copilot/copilot-user-cache.json";
  ASSERT_TRUE(fs::exists(cache));
  ASSERT_TRUE(testing::readFile(cache).starts_with("//"));
  RunResult read = tidemark({"read", "--home", home_.string(), "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find(R"({"agent":"copilot","title":"Monthly · premium requests",)"
                          R"("percentUsed":37.5,"resetsAt":")"),
            std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find(R"("copilot":{"plan":"Pro+","name":"tide-dev"})"), std::string::npos)
      << read.out;
  // The prompt ended its session: no conversation is left running.
  ASSERT_EQ(sessions(home_).size(), 1u);
  EXPECT_NE(read.out.find(R"("conversations":[])"), std::string::npos) << read.out;

  // The account asked itself, with the same user answer and the same token.
  standIn_.setPercentRemaining(40);
  testing::HttpsServer github;
  github.answer("/copilot_internal/user", {200, {}, standIn_.userAnswer()});
  RunResult fetched = tidemark({"fetch", "--agents", "copilot", "--home", home_.string()},
                               {{"SSL_CERT_FILE", github.caFile().string()},
                                {"CURL_CA_BUNDLE", ""},
                                {"TIDEMARK_GITHUB_API_BASE", github.baseUrl()}});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_TRUE(fetched.out.starts_with("Copilot: Pro+, 1 window\n")) << fetched.out;
  EXPECT_NE(fetched.out.find("Copilot  Monthly · premium requests  60%"), std::string::npos)
      << fetched.out;
  ASSERT_EQ(github.requests().size(), 1u);
  EXPECT_EQ(github.requests()[0].header("Authorization"), "Bearer " + std::string(token));
  EXPECT_EQ(fetched.out.find(token), std::string::npos);
  EXPECT_EQ(fetched.err.find(token), std::string::npos);
}

TEST_F(CopilotContract, ARunningSessionIsAConversationOfItsOwnProcess) {
  testing::InteractiveAgent live(dir_ / "tmux", "copilot", copilotIn({}));
  ASSERT_TRUE(live.started());
  ASSERT_TRUE(live.shows("Do you trust the files in this folder?")) << live.screen();
  live.press("Enter");
  ASSERT_TRUE(live.shows("Interactive")) << live.screen();
  live.type("say hello");
  ASSERT_TRUE(live.shows(std::string(testing::CopilotApiStandIn::reply))) << live.screen();

  // The session's lock names the native copilot, under its node loader.
  fs::path session;
  int64_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    for (const fs::path& s : sessions(home_))
      for (const auto& entry : fs::directory_iterator(s)) {
        std::string lock = found(entry.path().filename().string(), R"(^inuse\.(\d+)\.lock$)");
        if (!lock.empty()) {
          session = s;
          pid = std::stoll(lock);
        }
      }
    return pid > 0 && testing::readFile(session / "workspace.yaml")
                              .find("name: " + std::string(testing::CopilotApiStandIn::title)) !=
                          std::string::npos;
  })) << live.screen();
  EXPECT_TRUE(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe")
                  .string()
                  .ends_with("/copilot-linux-x64/copilot"));

  // What Copilot CLI shows of its context: "GPT-5 mini · 13k/128k tokens (10%)".
  live.type("/context");
  ASSERT_TRUE(live.shows("k tokens (")) << live.screen();
  const std::string shown = found(live.screen(), R"(/128k tokens \((\d+)%\))");
  ASSERT_FALSE(shown.empty()) << live.screen();
  live.press("Escape");

  RunResult read = tidemark({"read", "--home", home_.string(), "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::string conversation =
      R"({"agent":"copilot","id":")" + session.filename().string() + R"(","name":")" +
      std::string(testing::CopilotApiStandIn::title) +
      R"(","project":"tide","isBusy":false,"pid":)" + std::to_string(pid) + ",";
  EXPECT_NE(read.out.find(conversation), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(R"("model":"gpt-5-mini","effort":"medium","branch":"tide-branch")"),
            std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find(R"("contextTokens":12820,)"), std::string::npos) << read.out;
  // Copilot CLI counts the prompt itself; the stand-in's usage says 12820 of 128000 tokens.
  const std::string percent = found(read.out, R"("contextPercent":([0-9.]+))");
  ASSERT_FALSE(percent.empty()) << read.out;
  EXPECT_LE(std::abs(std::stod(percent) - std::stod(shown)), 1.0) << read.out;

  // A tool the user is asked to allow: the session waits for its user, busy with the prompt.
  standIn_.askToRun("please run the tool", "touch made-by-the-tool");
  live.type("please run the tool");
  ASSERT_TRUE(live.shows("Do you want to run this command?")) << live.screen();
  // The prompt is on the screen a moment before its event is in the file.
  const std::string waiting =
      R"("isBusy":true,"waitingFor":"permission prompt","pid":)" + std::to_string(pid) + ",";
  EXPECT_TRUE(eventually(
      [&] {
        read = tidemark({"read", "--home", home_.string(), "--json"});
        return read.out.find(waiting) != std::string::npos;
      },
      30))
      << read.out;
  // Declined with Escape: the prompt is over, nothing is awaited.
  live.press("Escape");
  ASSERT_TRUE(eventually([&] {
    return testing::readFile(session / "events.jsonl").find(R"({"type":"abort")") !=
           std::string::npos;
  })) << live.screen();
  read = tidemark({"read", "--home", home_.string(), "--json"});
  EXPECT_NE(read.out.find(R"("isBusy":false,"pid":)" + std::to_string(pid) + ","),
            std::string::npos)
      << read.out;
  EXPECT_EQ(read.out.find("waitingFor"), std::string::npos) << read.out;
  EXPECT_FALSE(fs::exists(project_ / "made-by-the-tool"));

  // /exit ends the session and gives up its lock: no conversation is left.
  live.type("/exit");
  ASSERT_TRUE(eventually(
      [&] { return !fs::exists(session / ("inuse." + std::to_string(pid) + ".lock")); }));
  read = tidemark({"read", "--home", home_.string(), "--json"});
  EXPECT_NE(read.out.find(R"("conversations":[])"), std::string::npos) << read.out;
}

}  // namespace
}  // namespace tidemark
