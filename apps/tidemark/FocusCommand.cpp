// tidemark focus: the desktop's handler for tidemark://focus?pid=N links, which the widget opens
// for a running conversation. It brings the conversation's tmux pane, terminal or editor to the
// front, or, where the desktop allows none of that, says in a notification where it runs.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "apps/tidemark/Commands.hpp"
#include "kit/desktop/AgentProcess.hpp"
#include "kit/desktop/Focus.hpp"
#include "kit/desktop/FocusLink.hpp"
#include "kit/desktop/Notifications.hpp"
#include "kit/desktop/SessionBus.hpp"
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

// A conversation of another machine: nothing here is looked up by its pid; a notification says
// where it runs, as the snapshot knows it.
int focusElsewhere(int64_t pid, const std::string& host) {
  std::string summary = "It runs on " + host;
  std::string body = "Tidemark cannot bring a conversation of another machine to the front.";
  if (auto store = SnapshotStore::shared())
    if (auto snapshot = store->read())
      for (const Conversation& c : snapshot->conversations)
        if (c.host == host && c.pid == pid) {
          summary = std::string(title(c.agent)) + " runs on " + host +
                    (c.project.empty() ? "" : ", in " + c.project);
          if (!c.name.empty()) body = c.name + "\n" + body;
        }
  bool shown = notify(summary, body);
  return fail("tidemark focus: " + Text::printable(summary) + ". " +
              (shown ? "" : "(No notification could be shown.)"));
}

int run(const Args& args) {
  const std::string& link = args.positional()[0];
  auto target = FocusLink::target(link);
  if (!target)
    return fail("tidemark focus: refused \"" + Text::printable(link) + "\": " + target.error());
  if (target->host) return focusElsewhere(target->pid, *target->host);
  auto process = AgentProcess::of(target->pid);
  if (!process) return fail("tidemark focus: " + process.error());

  FocusOutcome outcome = Focus::bringToFront(*process);
  if (outcome.broughtToFront) {
    std::cout << Text::printable(outcome.said) << "\n";
    return ok;
  }
  const std::string why = "Tidemark cannot bring it to the front on this desktop.";
  bool shown = notify(outcome.said, why);
  return fail("tidemark focus: " + Text::printable(outcome.said) + ". " + why +
              (shown ? "" : " (No notification could be shown.)"));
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
      "machine, shows the notification of where it runs.",
      {},
      run,
      1,
      1};
  return command;
}

}  // namespace tidemark::cli
