// A real agent run interactively, as a user runs it, in a private tmux server (160 × 50): what
// its screen shows, keys typed into it, and the pid of the program in its pane. Test-only; one
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TmuxServer.hpp"

namespace tidemark::testing {

class InteractiveAgent {
 public:
  // Starts `argv` in a new tmux session whose server, named after `name` and this process,
  // keeps its socket in `folder`.
  InteractiveAgent(const std::filesystem::path& folder, const std::string& name,
                   const std::vector<std::string>& argv);

  bool started() const { return started_; }
  std::string screen() const;
  // Whether `text` comes on the screen within `seconds`.
  bool shows(const std::string& text, int seconds = 60) const;
  // Types `text`, then Enter.
  void type(const std::string& text) const;
  // Presses one key by its tmux name ("Enter", "Escape", "Down").
  void press(const std::string& key) const;
  // The pid of the program in the pane; 0 when tmux names none.
  int64_t pid() const;

 private:
  TmuxServer tmux_;
  bool started_ = false;
};

}  // namespace tidemark::testing
