#include "tests/agents/InteractiveAgent.hpp"

#include <unistd.h>

#include <chrono>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

InteractiveAgent::InteractiveAgent(const std::filesystem::path& folder, const std::string& name,
                                   const std::vector<std::string>& argv)
    : tmux_(folder, "tidemark-" + name + "-" + std::to_string(getpid())) {
  std::vector<std::string> words = {"new-session", "-d", "-x", "160", "-y", "50", "--"};
  words.insert(words.end(), argv.begin(), argv.end());
  started_ = tmux_.tmux(words).status == 0;
}

std::string InteractiveAgent::screen() const {
  return tmux_.tmux({"capture-pane", "-p", "-J"}).out;
}

bool InteractiveAgent::shows(const std::string& text, int seconds) const {
  return eventually([&] { return screen().find(text) != std::string::npos; },
                    std::chrono::seconds(seconds), std::chrono::milliseconds(100));
}

void InteractiveAgent::type(const std::string& text) const {
  tmux_.tmux({"send-keys", "-l", text});
  tmux_.tmux({"send-keys", "Enter"});
}

void InteractiveAgent::press(const std::string& key) const {
  tmux_.tmux({"send-keys", key});
}

int64_t InteractiveAgent::pid() const {
  std::string out = tmux_.tmux({"list-panes", "-F", "#{pane_pid}"}).out;
  size_t digits = out.find_first_of("0123456789");
  return digits == std::string::npos ? 0 : std::stoll(out.substr(digits));
}

}  // namespace tidemark::testing
