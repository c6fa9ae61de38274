#include "kit/desktop/RemoteFocus.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kit/desktop/SshCommandLine.hpp"
#include "kit/desktop/Tmux.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/process/Subprocess.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::RemoteFocus {

namespace {

// Long enough for a connection of its own (ssh gives up connecting after 10 seconds).
constexpr std::chrono::seconds selectLimit{15};

bool runsTmux(const SshCommandLine& line) {
  return !line.command.empty() && Text::lastPathComponent(line.command.front()) == "tmux";
}

bool isPrintable(const std::string& text) {
  return std::ranges::none_of(
      text, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
}

// What a terminal's title shows of a remote session: its folder's name there, else the host.
std::vector<std::string> windowNames(const Conversation& c) {
  std::vector<std::string> names;
  if (!c.project.empty()) names.push_back(c.project);
  names.push_back(*c.host);
  return names;
}

// Step 2, said for the outcome: "selected tmux pane work:1.1 on devbox", or why not.
struct Selected {
  bool done = false;
  std::string said;
};
Selected selectThere(const Conversation& c, const RemoteHost::Link& link) {
  if (!c.tmux) return {};
  auto argv = selectCommand(link, *c.host, *c.tmux);
  const std::string pane = "tmux pane " + c.tmux->name + " on " + *c.host;
  if (!argv) return {false, pane + " was not selected: " + argv.error()};
  if (!Subprocess::succeeds(*argv, selectLimit)) return {false, pane + " could not be selected"};
  return {true, "selected " + pane};
}

}  // namespace

std::vector<int64_t> sshSessionsTo(const std::string& host) {
  std::vector<std::pair<int64_t, bool>> found;  // with whether it runs tmux there
  for (const RunningProcess& p : ProcessTree::processesWhosePathContains("/ssh")) {
    if (Text::lastPathComponent(p.path) != "ssh" || ProcessTree::ownerUID(p.pid) != getuid() ||
        !ProcessTree::hasControllingTerminal(p.pid))
      continue;
    std::optional<std::vector<std::string>> arguments = ProcessTree::arguments(p.pid);
    if (!arguments) continue;
    std::optional<SshCommandLine> line = SshCommandLine::parse(*arguments);
    if (line && line->opensSession && line->reaches(host))
      found.emplace_back(p.pid, runsTmux(*line));
  }
  std::stable_partition(found.begin(), found.end(), [](const auto& f) { return f.second; });
  std::vector<int64_t> pids;
  for (const auto& [pid, tmux] : found) pids.push_back(pid);
  return pids;
}

std::expected<std::vector<std::string>, std::string> selectCommand(const RemoteHost::Link& link,
                                                                   const std::string& host,
                                                                   const ConversationPane& pane) {
  if (!Tmux::isPaneID(pane.id)) return std::unexpected("its id is not a tmux pane id");
  if (!pane.socket.starts_with('/') || !isPrintable(pane.socket))
    return std::unexpected("its server is not a socket's path");
  return RemoteHost::commandThere(link, host, Tmux::selectCommand(pane.socket, pane.id));
}

std::string whereItRuns(const Conversation& c) {
  std::string where =
      std::string(title(c.agent)) + " runs on " + c.host.value_or("another machine");
  if (c.tmux) where += ", in tmux pane " + c.tmux->name;
  if (c.folder)
    where += ", in " + *c.folder;
  else if (!c.project.empty())
    where += ", in " + c.project;
  return where;
}

FocusOutcome bringToFront(const Conversation& c, const RemoteHost::Link& link,
                          const std::vector<std::unique_ptr<WindowDesk>>& desks) {
  if (!c.host) return {false, whereItRuns(c), "It runs on no other machine."};
  std::vector<int64_t> sessions = sshSessionsTo(*c.host);
  if (sessions.empty())
    return {false, whereItRuns(c), "No terminal here runs ssh to " + *c.host + "."};
  Selected selected = selectThere(c, link);
  for (int64_t pid : sessions) {
    std::vector<int64_t> lineage = ProcessTree::lineage(pid);
    if (lineage.empty()) continue;
    std::optional<std::string> raised =
        Focus::raise(lineage, Tmux::paneRunning(lineage), windowNames(c), desks);
    if (!raised) continue;
    // "…on devbox and raised the window…", "…on devbox, selected tmux pane main:0.1 and raised…"
    if (selected.done)
      return {true, selected.said + (raised->starts_with("selected") ? ", " : " and ") + *raised};
    return {true, *raised + (selected.said.empty() ? "" : "; " + selected.said)};
  }
  return {false, whereItRuns(c),
          "Tidemark cannot bring the terminal that runs ssh to " + *c.host +
              " to the front on this desktop."};
}

FocusOutcome bringToFront(const Conversation& c, const RemoteHost::Link& link) {
  return bringToFront(c, link, WindowDesk::ofThisSession());
}

}  // namespace tidemark::RemoteFocus
