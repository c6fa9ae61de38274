#include "kit/desktop/Focus.hpp"

#include "kit/process/ProcessTree.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::Focus {

namespace {

struct Raised {
  int64_t pid;
  std::string_view desk;
};

// `names` tell the window among several of one process (a terminal's).
std::optional<Raised> raiseWindow(const std::vector<int64_t>& lineage,
                                  const std::vector<std::unique_ptr<WindowDesk>>& desks,
                                  const std::vector<std::string>& names) {
  for (const auto& desk : desks)
    if (std::optional<int64_t> pid = desk->focusNearest(lineage, names))
      return Raised{*pid, desk->name()};
  return std::nullopt;
}

// What the title of the agent's window shows where a shell or the agent names it: its
// folder's name (a shell's prompt, the Cursor editor's title), else the agent's. A folder that
// is the home or the root tells no window from another.
std::vector<std::string> windowNames(const AgentProcess& process) {
  std::vector<std::string> names;
  const std::filesystem::path folder(process.folder);
  if (!process.folder.empty() && folder != folder.root_path() && folder != HomeDirectory::url())
    names.push_back(folder.filename().string());
  names.emplace_back(title(process.agent));
  return names;
}

std::string ownerName(int64_t pid) {
  std::optional<std::string> path = ProcessTree::executablePath(pid);
  std::string name = path ? std::string(Text::lastPathComponent(*path)) : "process";
  return name + " (" + std::to_string(pid) + ")";
}

// Step 1: the pane is selected whatever comes of its terminal.
std::optional<std::string> throughTmux(const TmuxPane& pane,
                                       const std::vector<std::unique_ptr<WindowDesk>>& desks) {
  if (!Tmux::select(pane)) return std::nullopt;
  for (const TmuxClient& client : Tmux::clients(pane)) {
    std::vector<int64_t> lineage = ProcessTree::lineage(client.pid);
    // Only a client whose terminal has a window can show the pane.
    if (lineage.empty()) continue;
    if (client.sessionID != pane.sessionID && !Tmux::show(client, pane)) continue;
    if (std::optional<Raised> raised = raiseWindow(lineage, desks, {pane.session}))
      return "selected tmux pane " + pane.name() + " and raised the window of " +
             ownerName(raised->pid) + " (" + std::string(raised->desk) + ")";
  }
  return std::nullopt;
}

// The terminal program: the nearest ancestor that has no controlling terminal itself.
std::optional<std::string> terminalOf(const AgentProcess& process) {
  for (int64_t pid : process.lineage)
    if (pid != process.pid && !ProcessTree::hasControllingTerminal(pid)) {
      std::optional<std::string> path = ProcessTree::executablePath(pid);
      if (path) return std::string(Text::lastPathComponent(*path));
      return std::nullopt;
    }
  return std::nullopt;
}

}  // namespace

std::string whereItRuns(const AgentProcess& process, const std::optional<TmuxPane>& pane,
                        const std::optional<std::string>& terminal,
                        const std::filesystem::path& home) {
  std::string where = std::string(title(process.agent)) + " runs ";
  if (pane)
    where +=
        "in tmux session “" + pane->session + "”, window " + pane->window + ", pane " + pane->index;
  else if (info(process.agent).isEditor)
    where += "in the " + std::string(title(process.agent)) + " editor";
  else if (terminal)
    where += "in a terminal (" + *terminal + ")";
  else
    where += "in a terminal";
  if (!process.folder.empty()) where += ", in " + HomeDirectory::abbreviated(process.folder, home);
  return where;
}

std::optional<std::string> raise(const std::vector<int64_t>& lineage,
                                 const std::optional<TmuxPane>& pane,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::unique_ptr<WindowDesk>>& desks) {
  if (pane) return throughTmux(*pane, desks);
  std::optional<Raised> raised = raiseWindow(lineage, desks, names);
  if (!raised) return std::nullopt;
  return "raised the window of " + ownerName(raised->pid) + " (" + std::string(raised->desk) + ")";
}

FocusOutcome bringToFront(const AgentProcess& process,
                          const std::vector<std::unique_ptr<WindowDesk>>& desks) {
  std::optional<TmuxPane> pane;
  if (!info(process.agent).isEditor) pane = Tmux::paneRunning(process.lineage);
  if (std::optional<std::string> done = raise(process.lineage, pane, windowNames(process), desks))
    return {true, *done};
  return {
      false,
      whereItRuns(process, pane, pane ? std::nullopt : terminalOf(process), HomeDirectory::url()),
      "Tidemark cannot bring it to the front on this desktop."};
}

FocusOutcome bringToFront(const AgentProcess& process) {
  return bringToFront(process, WindowDesk::ofThisSession());
}

}  // namespace tidemark::Focus
