#include "kit/desktop/ConversationPlaces.hpp"

#include <algorithm>

#include "kit/desktop/Tmux.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/support/HomeDirectory.hpp"

namespace tidemark {

ConversationPlaces::ConversationPlaces(std::filesystem::path home) : home_(std::move(home)) {}

void ConversationPlaces::fill(std::vector<Conversation>& conversations, Clock::time_point now) {
  auto here = [](const Conversation& c) { return !c.host && c.pid > 0; };
  bool look = !lookedAt_ || now - *lookedAt_ >= lookAgainAfter ||
              std::ranges::any_of(conversations, [&](const Conversation& c) {
                return here(c) && !panes_.contains(c.pid);
              });
  if (look) {
    lookedAt_ = now;
    panes_.clear();
    std::vector<TmuxPane> panes;
    if (std::ranges::any_of(conversations, here)) panes = Tmux::panes();
    for (const Conversation& c : conversations) {
      if (!here(c)) continue;
      std::optional<TmuxPane> pane = Tmux::paneRunning(ProcessTree::lineage(c.pid), panes);
      panes_[c.pid] =
          pane ? std::optional<ConversationPane>({pane->server.string(), pane->id, pane->name()})
               : std::nullopt;
    }
  }
  for (Conversation& c : conversations) {
    if (!here(c)) continue;
    c.tmux = panes_[c.pid];
    if (std::optional<std::string> folder = ProcessTree::workingDirectory(c.pid))
      c.folder = HomeDirectory::abbreviated(*folder, home_);
  }
}

}  // namespace tidemark
