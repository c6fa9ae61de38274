// tidemark focus: the desktop's handler for tidemark://focus?pid=N links, which the widget opens
// for a running conversation. It brings the conversation's tmux pane, terminal or editor to the
// front, or, where the desktop allows none of that, says in a notification where it runs.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "apps/tidemark/Commands.hpp"
#include "kit/companion/RemoteHost.hpp"
#include "kit/companion/Settings.hpp"
#include "kit/desktop/AgentProcess.hpp"
#include "kit/desktop/Focus.hpp"
#include "kit/desktop/FocusLink.hpp"
#include "kit/desktop/Notifications.hpp"
#include "kit/desktop/RemoteFocus.hpp"
#include "kit/desktop/SessionBus.hpp"
#include "kit/store/PrivateFolder.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

// Whether a session bus is there to be asked. GIO would otherwise start one of its own through
// dbus-launch, which outlives this command.
bool hasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// One desktop notification; false when none was shown.
bool notify(const std::string& summary, const std::string& body) {
  if (!hasSessionBus()) return false;
  auto bus = SessionBus::connect();
  return bus && Notifications::showNow(**bus, summary, body);
}

// Nothing came forward: a notification says where it runs and why (after `details` when given),
// and so does standard error.
int sayWhere(const FocusOutcome& outcome, const std::string& details = "") {
  bool shown = notify(outcome.said, details.empty() ? outcome.why : details + "\n" + outcome.why);
  return fail("tidemark focus: " + Text::printable(outcome.said) + ". " +
              Text::printable(outcome.why) + (shown ? "" : " (No notification could be shown.)"));
}

int said(const FocusOutcome& outcome, const std::string& details = "") {
  if (!outcome.broughtToFront) return sayWhere(outcome, details);
  std::cout << Text::printable(outcome.said) << "\n";
  return ok;
}

// How the daemon reaches other machines: the same ssh words and the same private folder of its
// control sockets, so that a command there goes through the daemon's connection.
RemoteHost::Link linkToOtherMachines() {
  RemoteHost::Link link{.ssh = Settings::read(Settings::defaultPath()).ssh};
  if (auto folder = PrivateFolder::first(PrivateFolder::runtimeFirst()))
    link.controlFolder = *folder;
  return link;
}

// A conversation of another machine, as the snapshot knows it: nothing here is looked up by its
// pid, which means nothing here.
int focusElsewhere(int64_t pid, const std::string& host) {
  std::optional<Conversation> known;
  if (auto store = SnapshotStore::shared())
    if (auto snapshot = store->read())
      for (const Conversation& c : snapshot->conversations)
        if (c.host == host && c.pid == pid) known = c;
  if (!known)
    return sayWhere(
        {false, "It runs on " + host, "The last reading of " + host + " does not list it."});
  return said(RemoteFocus::bringToFront(*known, linkToOtherMachines()), known->name);
}

int run(const Args& args) {
  const std::string& link = args.positional()[0];
  auto target = FocusLink::target(link);
  if (!target)
    return fail("tidemark focus: refused \"" + Text::printable(link) + "\": " + target.error());
  if (target->host) return focusElsewhere(target->pid, *target->host);
  auto process = AgentProcess::of(target->pid);
  if (!process) return fail("tidemark focus: " + process.error());
  return said(Focus::bringToFront(*process));
}

}  // namespace

const Command& focusCommand() {
  static const Command command{
      "focus",
      "URL",
      "Brings the conversation of a tidemark://focus?pid=N link forward.\n\n"
      "The desktop runs this for the widget's links. Only that form is taken, with N the pid of\n"
      "a running claude, codex or Cursor editor process of this user; any other link is refused\n"
      "before anything is looked up. In order, it selects the tmux pane that runs the agent and\n"
      "raises the terminal of a client attached to it; raises the window of the agent or its\n"
      "nearest ancestor (a terminal, the Cursor editor) on sway, Hyprland or X11 (of a terminal\n"
      "that serves several windows from one process, the one whose title names the agent's\n"
      "folder or the agent, on sway and X11); or, where the desktop allows neither (GNOME and\n"
      "KDE on Wayland) or the window cannot be told, shows a notification that says where the\n"
      "conversation runs and exits 1. A link with &host=NAME, to a conversation of another\n"
      "machine, raises the terminal here that runs an ssh session to that host (through the\n"
      "local tmux pane that runs ssh, else its window), after selecting the conversation's tmux\n"
      "pane there through the daemon's connection to the host; where no terminal runs ssh to it,\n"
      "or none can be raised, it shows the notification of where it runs and exits 1.",
      {},
      run,
      1,
      1};
  return command;
}

}  // namespace tidemark::cli
