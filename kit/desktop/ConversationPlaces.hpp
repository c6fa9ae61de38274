// Where this machine's conversations run, for a reading that leaves the machine (read
// --follow): each one's folder with the home written "~" and the tmux pane that runs it, so that
// another machine can say where it runs and select that pane through its SSH connection. The
// panes are looked up (one tmux command per server) only when a conversation is new to it or a
// minute after the last look: a pane seldom moves, and an agent at work is read every second.
//
// Threading: one caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "kit/models/Conversation.hpp"

namespace tidemark {

class ConversationPlaces {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds lookAgainAfter{60};

  // `home` is written "~" in the folders.
  explicit ConversationPlaces(std::filesystem::path home);

  // Fills `folder` and `tmux` of each conversation of this machine (without a host) in
  // `conversations`, at `now`.
  void fill(std::vector<Conversation>& conversations, Clock::time_point now);

 private:
  std::filesystem::path home_;
  std::map<int64_t, std::optional<ConversationPane>> panes_;  // by pid, as last looked up
  std::optional<Clock::time_point> lookedAt_;
};

}  // namespace tidemark
