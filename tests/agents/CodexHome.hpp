// A fresh home for the real Codex in a contract test: HOME and CODEX_HOME in a temporary
// folder, Codex's own config.toml with a model provider on the Responses stand-in, every update
// check and report to the outside turned off, and a project folder that Codex trusts. Runs
// `codex exec` and the interactive `codex` (in a private tmux server) there, and the built
// `tidemark` on what Codex wrote. The helper processes Codex leaves behind (its app-server
// daemon) are ended when the value goes away. One test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/models/Snapshot.hpp"
#include "tests/agents/standins/CodexResponsesStandIn.hpp"
#include "tests/agents/standins/OutsideGuard.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark::testing {

class CodexHome {
 public:
  // The codex command of the pinned (or newest) @openai/codex; absent with the reason printed
  // when npm cannot install it.
  static std::optional<std::filesystem::path> command();

  CodexHome(std::filesystem::path codex, const CodexResponsesStandIn& standIn,
            const OutsideGuard& guard);
  ~CodexHome();
  CodexHome(const CodexHome&) = delete;
  CodexHome& operator=(const CodexHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  // HOME/.codex, where CODEX_HOME points.
  std::filesystem::path codexFolder() const { return home_ / ".codex"; }
  const std::filesystem::path& project() const { return project_; }
  // The variables every run of Codex gets: the home, the guard's proxies, the provider's key.
  std::map<std::string, std::string> environment() const;

  // `codex exec PROMPT` in the project, to its end.
  RunResult exec(const std::string& prompt) const;

  // The interactive codex in a private tmux server, in the project; waits for its prompt.
  void startInteractive();
  // The interactive codex's screen as text.
  std::string screen() const;
  // Types `keys` (tmux key names) into the interactive codex.
  void type(const std::vector<std::string>& keys) const;
  // Types `text`, then Enter until `expected` shows on the screen; whether it did.
  bool submit(const std::string& text, const std::string& expected) const;
  // Waits up to `limit` for `text` on the screen.
  bool waitForScreen(const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // The pid of the interactive codex itself (the program under the npm wrapper); 0 when none.
  pid_t interactivePID() const;
  // Ends the interactive codex (its helpers stay, as they do for a user).
  void quitInteractive();
  // The pids of processes running an executable inside this home (Codex's helpers).
  std::vector<pid_t> helperPIDs() const;

  // The built tidemark with `words`, with CODEX_HOME unset unless `env` sets it.
  RunResult tidemark(const std::vector<std::string>& words,
                     std::map<std::string, std::string> env = {}) const;
  // `tidemark read --home HOME --agents codex --json`, decoded; fails the test when it does
  // not decode.
  Snapshot read() const;

 private:
  std::filesystem::path codex_;
  TempDir dir_;
  std::filesystem::path home_, project_;
  const OutsideGuard& guard_;
  std::unique_ptr<TmuxServer> tmux_;
};

// The value of `name` in a Codex config: a TOML basic string.
std::string tomlString(const std::string& text);

}  // namespace tidemark::testing
