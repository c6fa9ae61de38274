// A private tmux server for a test: `tmux -L NAME -f /dev/null` with its socket folder
// ($TMUX_TMPDIR) inside a temporary folder, so that nothing of the user's own tmux is seen or
// touched. The server is killed when the value goes away.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

class TmuxServer {
 public:
  // `folder` becomes $TMUX_TMPDIR.
  TmuxServer(std::filesystem::path folder, std::string name);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Runs tmux with `words` on this server.
  RunResult tmux(const std::vector<std::string>& words) const;
  // The argument vector of tmux on this server, for a program that runs it itself (a terminal).
  std::vector<std::string> command(const std::vector<std::string>& words) const;
  // The environment that finds this server's folder: {"TMUX_TMPDIR", folder}.
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path folder_;
  std::string name_;
};

}  // namespace tidemark::testing
