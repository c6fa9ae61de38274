// This machine in a test of other machines: a daemon with its own home, state, settings and
// runtime folders (the runtime folder holds its SSH control sockets), whose accounts and status
// pages point at a closed port of loopback, following the hosts of an ssh client configuration.
// And the Claude Code session file that makes a running process a conversation of a home.
//
// Threading: one test thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/models/Snapshot.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

struct LocalMachine {
  TempDir home, state, config, cache, runtime;
  std::string sshConfig;  // the ssh client configuration `follow` writes

  LocalMachine();
  // Writes the ssh configuration and settings that follow `hosts` ("devbox;gpu-1") with
  // `/usr/bin/ssh -F CONFIG` and `extra` words.
  void follow(const std::string& hosts, const std::string& extra = "");
  // The daemon's argument vector, with its environment.
  std::vector<std::string> daemonArgv() const;
  // The environment a command of this machine runs in: its settings, runtime folder and home.
  std::map<std::string, std::string> environment() const;
  std::optional<Snapshot> snapshot() const;
  // `tidemark WORDS --dir STATE` as the user runs it here.
  RunResult command(std::vector<std::string> words) const;

  // Waits for the snapshot to satisfy `condition`, up to `limit`.
  template <class Condition>
  std::optional<Snapshot> until(Condition condition,
                                std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::optional<Snapshot> last;
    eventually(
        [&] {
          last = snapshot();
          return last && condition(*last);
        },
        limit);
    return last && condition(*last) ? last : std::nullopt;
  }
};

// The build tree's `tidemark`.
std::filesystem::path tidemarkProgram();

// The usage Claude Code keeps for its status line in `home`: the five-hour window at `percent`.
void writeClaudeUsage(const std::filesystem::path& home, int percent);
// The live session file of `home` that makes `pid`, working in `project`, a busy Claude Code
// conversation named "Port the tests".
void writeClaudeSession(const std::filesystem::path& home, int64_t pid,
                        const std::filesystem::path& project);

}  // namespace tidemark::testing
