// Where this machine's conversations run, for a reading that leaves the machine (read
// --follow): each one's folder with the home written "~" and the tmux pane that runs it, so that
// another machine can say where it runs and select that pane through its SSH connection. The
// panes are looked up (one tmux command per server) only when a conversation is new to it or
// when asked to look again: a pane seldom moves, and an agent at work is read every second.
//
// Threading: one caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "kit/models/Conversation.hpp"

namespace tidemark {

class ConversationPlaces {
 public:
  // `home` is written "~" in the folders.
  explicit ConversationPlaces(std::filesystem::path home);

  // Fills `folder` and `tmux` of each conversation of this machine (without a host) in
  // `conversations`; `lookAgain` looks at the panes even when every conversation is known.
  void fill(std::vector<Conversation>& conversations, bool lookAgain);

 private:
  std::filesystem::path home_;
  std::map<int64_t, std::optional<ConversationPane>> panes_;  // by pid, as last looked up
};

}  // namespace tidemark
