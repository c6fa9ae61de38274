#include "tests/support/TmuxServer.hpp"

namespace tidemark::testing {

TmuxServer::TmuxServer(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
  std::filesystem::create_directories(folder_);
}

TmuxServer::~TmuxServer() {
  tmux({"kill-server"});
}

std::vector<std::string> TmuxServer::command(const std::vector<std::string>& words) const {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", name_, "-f", "/dev/null"};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

RunResult TmuxServer::tmux(const std::vector<std::string>& words) const {
  return run(command(words), environment());
}

std::map<std::string, std::string> TmuxServer::environment() const {
  return {{"TMUX_TMPDIR", folder_.string()}, {"TMUX", ""}};
}

}  // namespace tidemark::testing
