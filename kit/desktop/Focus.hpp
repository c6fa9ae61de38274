// Bringing a running conversation to the front, in this order:
//   1. a tmux pane that runs the agent or one of its ancestors: select its window and pane, then
//      raise the terminal of a client attached to the server (switched to the pane's session
//      when none shows it);
//   2. the window of the agent or its nearest ancestor on one of the session's desks (sway,
//      Hyprland, X11): a terminal's window, or the Cursor editor's own window. Where that
//      process owns several (a terminal that serves many windows from one process), the one
//      whose title names the agent's folder or the agent; when none can be told, none is raised;
//   3. where neither can be done (GNOME or KDE on Wayland allow no program to raise another's
//      window), nothing is brought forward and the outcome says where the conversation runs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/desktop/AgentProcess.hpp"
#include "kit/desktop/Tmux.hpp"
#include "kit/desktop/WindowDesk.hpp"

namespace tidemark {

// What bringing a conversation to the front came to.
struct FocusOutcome {
  bool broughtToFront = false;
  // What was done ("selected tmux pane work:2.1 and raised its terminal's window (sway)"), or,
  // when nothing came forward, where the conversation runs ("Codex runs in tmux session
  // “work”, window 2, pane 1, in ~/dev/driftnote").
  std::string said;
  // When nothing came forward, why, as a sentence ("Tidemark cannot bring it to the front on
  // this desktop.").
  std::string why;

  bool operator==(const FocusOutcome&) const = default;
};

namespace Focus {

// Steps 1 and 2 for the process whose `lineage` is given (it and its ancestors, nearest first),
// which `pane` runs when it runs in tmux: through that pane, else the window of its nearest
// ancestor, told among one process's windows by `names`. What was done ("raised the window of
// xterm (4242) (X11)"), or absent when nothing came forward.
std::optional<std::string> raise(const std::vector<int64_t>& lineage,
                                 const std::optional<TmuxPane>& pane,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::unique_ptr<WindowDesk>>& desks);

// Tries the steps above for `process` with the session's `desks`, in their order.
FocusOutcome bringToFront(const AgentProcess& process,
                          const std::vector<std::unique_ptr<WindowDesk>>& desks);
// The same with WindowDesk::ofThisSession().
FocusOutcome bringToFront(const AgentProcess& process);

// Where the conversation of `process` runs, for a person: its tmux pane when it has one, else
// the Cursor editor or the terminal program (`terminal`, the nearest ancestor without a
// controlling terminal, when known); then its folder with `home` written "~".
std::string whereItRuns(const AgentProcess& process, const std::optional<TmuxPane>& pane,
                        const std::optional<std::string>& terminal,
                        const std::filesystem::path& home);

}  // namespace Focus

}  // namespace tidemark
