// The tmux servers of this user and their panes, through the tmux program (run with argument
// vectors). A server is found by its socket in tmux's own folder, $TMUX_TMPDIR (else /tmp)
// /tmux-UID, so servers started with -L NAME are found as well as the default one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

  // Its session, window and pane for a person: "work:2.1".
  std::string name() const;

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

// Every pane of every server, one look at each.
std::vector<TmuxPane> panes();

// Of `panes`, the one that runs the nearest process of `lineage` (a process and its ancestors,
// nearest first); absent when none runs any of them.
std::optional<TmuxPane> paneRunning(const std::vector<int64_t>& lineage,
                                    const std::vector<TmuxPane>& panes);
// The same over every pane of every server.
std::optional<TmuxPane> paneRunning(const std::vector<int64_t>& lineage);

// Whether `id` is a pane id as tmux writes them: "%" and decimal digits.
bool isPaneID(std::string_view id);

// The argument vector that makes the pane `id` of the server at `socket` the selected pane of
// its window and that window the current one of its session (one tmux command line, with ";"
// between the two commands).
std::vector<std::string> selectCommand(const std::string& socket, const std::string& id);
// Runs selectCommand for `pane`. False when tmux refused.
bool select(const TmuxPane& pane);

// The clients attached to the server of `pane`, those showing the pane's session first.
std::vector<TmuxClient> clients(const TmuxPane& pane);

// Makes `client` show the session of `pane`.
bool show(const TmuxClient& client, const TmuxPane& pane);

}  // namespace Tmux

}  // namespace tidemark
