// One agent conversation that is running or was active lately, and the activity order in which
// conversations are listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// The tmux pane that runs a conversation on its own machine, as the reading that leaves that
// machine says it, so that another machine can select it there through its SSH connection.
struct ConversationPane {
  std::string socket;  // the socket of the pane's tmux server on that machine
  std::string id;      // the pane's id in that server ("%3")
  std::string name;    // session, window and pane for a person ("work:1.1")

  bool operator==(const ConversationPane&) const = default;
};

struct Conversation {
  Agent agent = Agent::claude;
  std::string id;       // the conversation's identifier as the agent's files give it
  std::string name;     // title shown in the widget
  std::string project;  // name of the project folder
  bool isBusy = false;  // the agent is working in it right now
  int64_t pid = 0;      // the agent process that runs it
  std::optional<double> contextPercent;  // 0 to 100
  std::optional<int64_t> contextTokens;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> branch;
  std::optional<int64_t> appPID;  // the application that owns the agent process
  std::optional<Date> lastActivity;
  // What the agent waits for its user to do ("permission prompt"); absent unless it waits.
  std::optional<std::string> waitingFor;
  // The machine it runs on, as the user's SSH set-up names it; absent: this machine.
  std::optional<std::string> host;
  // Where it runs on its machine: its working directory with the home written "~"
  // ("~/src/app"), and its tmux pane. Only a reading that leaves the machine carries them (read
  // --follow); this machine finds its own conversations from their processes.
  std::optional<std::string> folder;
  std::optional<ConversationPane> tmux;

  // The link that asks the companion to bring it forward: "tidemark://focus?pid=N", and for one
  // of another machine "&host=" with its host percent-encoded (its pid means nothing here).
  std::string focusURL() const;

  bool operator==(const Conversation&) const = default;
};

// Latest activity first (none counts as the distant past), then busy before idle, then names
// in natural order (case ignored, digit runs by value); ties keep their input order.
std::vector<Conversation> sortedByActivity(std::vector<Conversation> conversations);

void PrintTo(const Conversation& c, std::ostream* os);

}  // namespace tidemark

template <>
struct std::hash<tidemark::Conversation> {
  size_t operator()(const tidemark::Conversation& c) const noexcept;
};
