// The daemon's settings: "$XDG_CONFIG_HOME/tidemark/tidemark.conf" (by default
// ~/.config/tidemark/tidemark.conf), a key file like widget.conf whose group [daemon] holds:
//
//   [daemon]
//   agents=claude;codex;cursor   # the agents to read and ask (also with commas)
//   account-interval=10m         # how often to ask the accounts: seconds, or with s, m or h
//   notify=true                  # desktop notifications
//   notify-at=80;95              # the percents at which a window is notified
//   tray=true                    # the tray icon
//
//   [remote]
//   hosts=devbox;gpu-1           # other machines to follow, as the user's ~/.ssh/config names them
//   ssh=ssh -F ~/x/ssh_config    # the ssh command and its options: split into words (quotes
//                                # group them), run without a shell
//   identities=false             # whether the other machines send their accounts' e-mails
//   publish=~/Sync/tidemark      # a synced folder this machine's reading is written to
//   gather=~/Sync/tidemark       # a synced folder whose other machines' readings are merged
//                                # (absolute, or from ~/)
//   [accounts]                   # the homes of the agents with several accounts
//   claude=~/.claude-work label=work;~/.claude   # folders (absolute or in ~), ";" between them,
//   codex=~/.codex;~/work/.codex-home            #   each with an optional short label
//
// An agent that [accounts] does not name has its usual folder and the folder its variable names
// (CLAUDE_CONFIG_DIR, CODEX_HOME) in the daemon's environment (AccountHome's accountHomes).
//
// A missing file is the defaults. A value that cannot be used is skipped with a problem naming
// the file, the key and what it takes; the rest of the file still applies. Lines starting with
// # or ; are comments; other groups are left to other programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/companion/AccountHome.hpp"
#include "kit/models/Agent.hpp"

namespace tidemark {

struct Settings {
  std::vector<Agent> agents{allAgents.begin(), allAgents.end()};
  bool agentsNamed = false;  // agents= chose them; else they are the whole catalogue
  std::chrono::seconds accountInterval{600};
  bool notify = true;
  std::vector<double> notifyAt{80, 95};
  bool tray = true;
  std::vector<std::string> hosts;         // [remote] hosts
  std::vector<std::string> ssh{"ssh"};    // [remote] ssh, as words
  bool identities = false;                // [remote] identities
  std::filesystem::path publish, gather;  // [remote] publish and gather; empty: none
  std::vector<AccountHome> accounts;      // [accounts]: each agent's homes as written, in order
  std::vector<std::string> problems;      // one line each, naming the file

  // $XDG_CONFIG_HOME (when absolute, else ~/.config) joined with "tidemark/tidemark.conf".
  static std::filesystem::path defaultPath();
  // The settings of a file's text; `where` names the file in problems.
  static Settings parse(std::string_view text, const std::string& where);
  // The settings in `file`, read afresh.
  static Settings read(const std::filesystem::path& file);

  bool operator==(const Settings&) const = default;
};

}  // namespace tidemark
