#include "tests/agents/CodexHome.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "kit/store/SnapshotJson.hpp"
#include "tests/agents/AgentPackage.hpp"

namespace fs = std::filesystem;

namespace tidemark::testing {

namespace {

// Processes whose executable satisfies `wanted`, from /proc.
template <typename Wanted>
std::vector<pid_t> processesWhere(Wanted wanted) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code failed;
    fs::path exe = fs::read_symlink(it->path() / "exe", failed);
    if (failed) continue;
    fs::path cwd = fs::read_symlink(it->path() / "cwd", failed);
    if (!failed && wanted(exe.string(), cwd)) found.push_back(std::stoi(name));
  }
  return found;
}

// Asks a process to end, and makes sure it has within two seconds.
void end(pid_t pid) {
  if (kill(pid, SIGTERM) != 0) return;
  for (int i = 0; i < 40 && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGKILL);
}

}  // namespace

std::string tomlString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<fs::path> CodexHome::command() {
  auto codex = agentCommand("@openai/codex", "codex");
  if (!codex) {
    ADD_FAILURE() << codex.error();
    return std::nullopt;
  }
  return *codex;
}

CodexHome::CodexHome(fs::path codex, const CodexResponsesStandIn& standIn,
                     const OutsideGuard& guard)
    : codex_(std::move(codex)), home_(dir_ / "home"), project_(dir_ / "project"), guard_(guard) {
  fs::create_directories(project_);
  // Codex's own settings: the stand-in as the model provider, with a key of its own so that no
  // sign-in is needed; no update check, no analytics, no feedback; the project trusted so that
  // the interactive codex asks nothing before its prompt.
  writeFile(codexFolder() / "config.toml",
            "model = \"gpt-5.4\"\n"
            "model_provider = \"standin\"\n"
            "check_for_update_on_startup = false\n"
            "[model_providers.standin]\n"
            "name = \"Stand-in\"\n"
            "base_url = " +
                tomlString(standIn.baseURL()) +
                "\n"
                "wire_api = \"responses\"\n"
                "env_key = \"TIDEMARK_STANDIN_KEY\"\n"
                "requires_openai_auth = false\n"
                "[analytics]\nenabled = false\n"
                "[feedback]\nenabled = false\n"
                // The features that sync plugins, apps and models from the outside, and that
                // update Codex or its helpers.
                "[features]\n"
                "plugins = false\nremote_plugin = false\nplugin_sharing = false\napps = false\n"
                "in_app_updates = false\ndaemon_updates = false\n"
                "api_key_model_discovery = false\nmodel_catalog_lookup = false\n"
                "[projects." +
                tomlString(project_.string()) +
                "]\n"
                "trust_level = \"trusted\"\n");
}

CodexHome::~CodexHome() {
  if (tmux_) quitInteractive();
  tmux_.reset();
  for (pid_t helper : helperPIDs()) end(helper);
}

std::map<std::string, std::string> CodexHome::environment() const {
  std::map<std::string, std::string> env = guard_.environment();
  env["HOME"] = home_.string();
  env["CODEX_HOME"] = codexFolder().string();
  env["TIDEMARK_STANDIN_KEY"] = "standin-key";
  env["TERM"] = "xterm-256color";
  return env;
}

RunResult CodexHome::exec(const std::string& prompt) const {
  std::vector<std::string> argv = {codex_.string(),   "exec", "--skip-git-repo-check", "--cd",
                                   project_.string(), prompt};
  return run(argv, environment());
}

void CodexHome::startInteractive() {
  tmux_ = std::make_unique<TmuxServer>(dir_ / "tmux", "codex");
  std::vector<std::string> words = {"new-session",     "-d", "-x", "160", "-y", "50", "-c",
                                    project_.string(), "env"};
  for (const auto& [name, value] : environment()) words.push_back(name + "=" + value);
  words.push_back(codex_.string());
  RunResult started = tmux_->tmux(words);
  ASSERT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(waitForScreen("Ask Codex")) << screen();
}

std::string CodexHome::screen() const {
  if (!tmux_) return {};
  return tmux_->tmux({"capture-pane", "-p"}).out;
}

void CodexHome::type(const std::vector<std::string>& keys) const {
  std::vector<std::string> words = {"send-keys"};
  words.insert(words.end(), keys.begin(), keys.end());
  tmux_->tmux(words);
}

bool CodexHome::submit(const std::string& text, const std::string& expected) const {
  type({text});
  if (!waitForScreen(text)) return false;
  // Codex takes keys that come at once for a paste and holds back its Enter for a moment: Enter
  // is pressed again until the screen answers.
  for (int attempt = 0; attempt < 5; ++attempt) {
    type({"Enter"});
    if (waitForScreen(expected, std::chrono::seconds(3))) return true;
  }
  return false;
}

bool CodexHome::waitForScreen(const std::string& text, std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

pid_t CodexHome::interactivePID() const {
  std::string helpers = home_.string() + "/";
  std::vector<pid_t> found = processesWhere([&](const std::string& exe, const fs::path& cwd) {
    return exe.ends_with("/codex") && !exe.starts_with(helpers) && cwd == project_;
  });
  return found.empty() ? 0 : found.front();
}

void CodexHome::quitInteractive() {
  pid_t codex = interactivePID();
  tmux_->tmux({"kill-server"});
  if (codex > 0) end(codex);
}

std::vector<pid_t> CodexHome::helperPIDs() const {
  std::string inside = home_.string() + "/";
  return processesWhere(
      [&](const std::string& exe, const fs::path&) { return exe.starts_with(inside); });
}

RunResult CodexHome::tidemark(const std::vector<std::string>& words,
                              std::map<std::string, std::string> env) const {
  std::vector<std::string> argv = {builtProgram("apps/tidemark/tidemark").string()};
  argv.insert(argv.end(), words.begin(), words.end());
  env.try_emplace("CODEX_HOME", "");
  return run(argv, env);
}

Snapshot CodexHome::read() const {
  RunResult read = tidemark({"read", "--home", home_.string(), "--agents", "codex", "--json"});
  EXPECT_EQ(read.status, 0) << read.err;
  std::optional<Snapshot> snapshot = SnapshotJson::decode(read.out);
  EXPECT_TRUE(snapshot) << read.out;
  return snapshot.value_or(Snapshot{});
}

}  // namespace tidemark::testing
