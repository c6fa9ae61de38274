// The tmux servers of this user and their panes, through the tmux program (run with argument
// vectors). A server is found by its socket in tmux's own folder, $TMUX_TMPDIR (else /tmp)
// /tmux-UID, so servers started with -L NAME are found as well as the default one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidemark {

// One pane of a tmux server.
struct TmuxPane {
  std::filesystem::path server;  // the server's socket
  std::string id;                // "%3", unique in the server
  int64_t pid = 0;               // the process the pane runs
  std::string window;            // the window's index in its session ("2")
  std::string index;             // the pane's index in its window ("0")
  std::string sessionID;         // "$1"
  std::string session;           // the session's name

  bool operator==(const TmuxPane&) const = default;
};

// A terminal attached to a tmux server.
struct TmuxClient {
  int64_t pid = 0;        // the tmux client process, a child of the terminal's shell
  std::string sessionID;  // the session it shows
  std::string name;       // the client's terminal ("/dev/pts/4")

  bool operator==(const TmuxClient&) const = default;
};

namespace Tmux {

// The sockets of this user's tmux servers, in name order; stale ones included (asking them
// gives nothing).
std::vector<std::filesystem::path> servers();

// The argument vector that lists every pane of the server at `socket`.
std::vector<std::string> listPanesCommand(const std::filesystem::path& socket);
// The panes in the output of listPanesCommand; malformed lines are left out.
std::vector<TmuxPane> panesIn(const std::string& output, const std::filesystem::path& socket);

// The pane that runs the nearest process of `lineage` (a process and its ancestors, nearest
// first), over every server; absent when no pane runs any of them.
std::optional<TmuxPane> paneRunning(const std::vector<int64_t>& lineage);

// Makes `pane` the selected pane of its window and that window the current one of its
// session. False when tmux refused.
bool select(const TmuxPane& pane);

// The clients attached to the server of `pane`, those showing the pane's session first.
std::vector<TmuxClient> clients(const TmuxPane& pane);

// Makes `client` show the session of `pane`.
bool show(const TmuxClient& client, const TmuxPane& pane);

}  // namespace Tmux

}  // namespace tidemark
