// tidemark doctor: one line per check of what the widget needs, each with what to do when it
// fails.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "apps/cli/HelperProgram.hpp"
#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/UserService.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/companion/AccountHome.hpp"
#include "kit/companion/DaemonLock.hpp"
#include "kit/companion/DaemonState.hpp"
#include "kit/companion/Settings.hpp"
#include "kit/companion/SyncedFolder.hpp"
#include "kit/models/Format.hpp"
#include "kit/store/AppGroup.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/FileTail.hpp"
#ifdef TIDEMARK_HAS_WIDGET
#include "widget/WidgetSettings.hpp"
#endif

namespace tidemark::cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines carry stored and outside texts (a problem from daemon.json, a value of tidemark.conf,
// the notification service's name): each is printed in its printable form.
struct Checks {
  int failed = 0;
  void good(const std::string& line) { std::cout << "ok    " << printable(line) << "\n"; }
  void bad(const std::string& line, const std::string& todo) {
    ++failed;
    std::cout << "FIX   " << printable(line) << ": " << printable(todo) << "\n";
  }
};

// What doctor knows of the daemon: its pid while it runs, and its state.
struct DaemonFound {
  std::optional<pid_t> pid;
  DaemonState state;
};

// The account's last ask: as the running daemon keeps it, else as the document says.
const AccountStatus* accountStatus(Agent agent, const std::optional<Snapshot>& snapshot,
                                   const DaemonFound& daemon) {
  if (daemon.pid)
    if (auto it = daemon.state.statuses.find(agent); it != daemon.state.statuses.end())
      return &it->second;
  if (snapshot)
    if (auto it = snapshot->accounts.find(agent); it != snapshot->accounts.end())
      return &it->second;
  return nullptr;
}

// What to do about an account's problem.
std::string advice(const std::string& name, const std::string& problem) {
  return problem == "asked too often" || problem.starts_with("no answer") || problem == "offline"
             ? "nothing to do: the daemon asks again later"
             : "open " + name + " and sign in again";
}

// The accounts of the agents' further homes ([accounts]): by their folders as the running daemon
// keeps them, else by their names as the document says (the last `tidemark refresh`).
void checkFurtherHomes(Checks& c, const fs::path& home, const Settings& settings,
                       const std::optional<Snapshot>& snapshot, const DaemonFound& daemon) {
  auto tell = [&](Agent agent, const std::string& which, const AccountStatus& status) {
    if (std::find(settings.agents.begin(), settings.agents.end(), agent) == settings.agents.end())
      return;
    std::string name(title(agent));
    if (status.problem)
      c.bad(name + " (" + which + "): account: " + *status.problem, advice(name, *status.problem));
    else
      c.good(name + " (" + which + "): signed in");
  };
  if (daemon.pid) {
    for (const auto& [folder, kept] : daemon.state.homes)
      for (const auto& [agent, status] : kept.statuses)
        tell(agent, shownFolder(folder, home), status);
  } else if (snapshot) {
    for (const auto& [agent, statuses] : snapshot->furtherAccounts)
      for (const AccountStatus& status : statuses)
        tell(agent, status.accountName().value_or("?"), status);
  }
}

void checkAgents(Checks& c, const fs::path& home, const std::optional<Snapshot>& snapshot,
                 const Settings& settings, const DaemonFound& daemon) {
  for (Agent agent : settings.agents) {
    std::string name(title(agent));
    std::error_code error;
    fs::path folder = folderIn(agent, home);
    if (!fs::is_directory(folder, error)) {
      // Of the whole catalogue a user has some agents; only one they named is missed.
      if (settings.agentsNamed)
        c.bad(name + ": not found in " + folder.string(),
              "install it, or leave it out with agents= in [daemon] of " +
                  Settings::defaultPath().string());
      else
        c.good(name + ": not installed");
      continue;
    }
    const AccountStatus* account = accountStatus(agent, snapshot, daemon);
    if (!account && daemon.pid) {
      c.good(name + ": found, account not asked yet (the running daemon asks it next)");
    } else if (!account) {
      c.bad(name + ": found, account not asked yet", "run tidemark refresh, or start the daemon");
    } else if (account->problem) {
      c.bad(name + ": found, account: " + *account->problem, advice(name, *account->problem));
    } else {
      c.good(name + ": found, signed in");
    }
    bool read =
        snapshot && (!snapshot->limitsFor(agent).empty() || snapshot->lastWritten.contains(agent));
    const std::string* problem = nullptr;
    if (snapshot)
      if (auto it = snapshot->readProblems.find(agent); it != snapshot->readProblems.end())
        problem = &it->second;
    if (problem)
      c.bad(name + ": " + *problem, "free some room there, then wait a minute");
    else if (read)
      c.good(name + ": read in the last pass");
    else
      c.bad(name + ": nothing read from its files yet",
            "use " + name + " once, then wait a minute");
  }
  checkFurtherHomes(c, home, settings, snapshot, daemon);
}

// How to start the daemon here: through the user service manager when one answers, by hand
// (from the session's start-up programs) without one.
std::string startAdvice() {
  if (!UserService::managerRuns())
    return "no user service manager here: run " + UserService::thisProgram().string() +
           " daemon from your session's start-up programs";
  return fs::exists(UserService::unitPath()) ? "systemctl --user start tidemark"
                                             : "tidemark install --now";
}

// The daemon's sign of life is the later of its state's last pass and the snapshot it writes:
// an idle daemon rewrites only the snapshot, every 8 minutes (its reading time), and its state
// only when something in it changed.
void checkDaemon(Checks& c, const fs::path& folder, const std::optional<Snapshot>& snapshot,
                 const DaemonFound& daemon, const fs::path& program) {
  const auto& pid = daemon.pid;
  const DaemonState& state = daemon.state;
  if (!pid) {
    auto holder = DaemonLock::running(folder);
    c.bad("daemon: not running for " + folder.string() +
              (holder ? " (its lock names pid " + std::to_string(*holder) +
                            ", which does not run " + program.string() + ")"
                      : ""),
          startAdvice());
    return;
  }
  std::optional<Date> lastPass = state.lastPass;
  if (snapshot && (!lastPass || snapshot->readAt > *lastPass)) lastPass = snapshot->readAt;
  std::string line = "daemon: running (pid " + std::to_string(*pid) + ")";
  if (lastPass) line += ", last pass at " + Format::clock(*lastPass, currentDate());
  if (state.problem)
    c.bad(line + ", problem: " + *state.problem, "see journalctl --user -u tidemark");
  else if (!lastPass || currentDate() - *lastPass > 600s)
    c.bad(line + ", no pass for a while", "systemctl --user restart tidemark");
  else
    c.good(line);
}

// What to do about a host's problem, in the words RemoteHost gives it.
std::string hostAdvice(const std::string& host, const std::string& problem) {
  if (problem == "unknown")
    return "wait for the daemon's first answer, or try ssh " + host + " true";
  if (problem == "tidemark not installed there")
    return "install tidemark on " + host + ", on the PATH its non-interactive shell has";
  if (problem == "older tidemark there") return "update tidemark on " + host;
  if (problem == "asked for a password")
    return "give " + host + " your key (ssh-copy-id " + host +
           ") or an agent: the daemon never types a password";
  return "check that ssh " + host + " works from here; the daemon tries again after its wait";
}

// The hosts of [remote], as the daemon's document last said them; a host it never answered for
// is "unknown".
void checkHosts(Checks& c, const Settings& settings, const std::optional<Snapshot>& snapshot) {
  for (const auto& host : settings.hosts) {
    HostState state{.problem = "unknown"};
    if (snapshot)
      if (auto it = snapshot->hosts.find(host); it != snapshot->hosts.end()) state = it->second;
    std::string line = "host " + host + ": ";
    std::string answered =
        state.answeredAt ? "last answer at " + Format::clock(*state.answeredAt, currentDate()) : "";
    if (state.problem)
      c.bad(line + *state.problem + (answered.empty() ? "" : " (" + answered + ")"),
            hostAdvice(host, *state.problem));
    else
      c.good(line + "answers, " + answered);
  }
}

// A synced folder that is missing or closed to this user, in words; empty when it is usable.
std::string folderProblem(const fs::path& folder, int access) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return folder.string() + " does not exist";
  if (::access(folder.c_str(), access) != 0) return folder.string() + " is closed to you";
  return "";
}

// [remote] publish: this machine's own file in the synced folder, and when it was last written.
void checkPublished(Checks& c, const fs::path& folder) {
  const fs::path own = folder / (SyncedFolder::machineId() + ".json");
  if (auto written = FileTail::modificationDate(own))
    c.good("synced folder: publishes to " + own.string() + ", last at " +
           Format::clock(*written, currentDate()));
  else if (std::string problem = folderProblem(folder, W_OK | X_OK); !problem.empty())
    c.bad("synced folder: " + problem, "make it yours, or let your sync tool share it here");
  else
    c.bad("synced folder: nothing published to " + folder.string() + " yet",
          "start the daemon (tidemark install --now); it publishes at its next pass");
}

// [remote] gather: every other machine's file in the synced folder, by the daemon's rules.
void checkGathered(Checks& c, const fs::path& folder) {
  if (std::string problem = folderProblem(folder, R_OK | X_OK); !problem.empty()) {
    c.bad("synced folder: " + problem, "make it yours, or let your sync tool share it here");
    return;
  }
  const Date now = currentDate();
  const auto machines = SyncedFolder::gather(folder, SyncedFolder::machineId(), now);
  if (machines.empty())
    c.bad("synced folder: no other machine has published to " + folder.string(),
          "set [remote] publish to this folder on the other machines");
  for (const auto& machine : machines) {
    std::string line = "machine " + machine.host + " (synced): ";
    std::string when = machine.state.answeredAt
                           ? "published at " + Format::clock(*machine.state.answeredAt, now)
                           : "";
    if (machine.state.problem)
      c.bad(line + *machine.state.problem + (when.empty() ? "" : " (" + when + ")"),
            "check that tidemark's daemon runs there and that your sync tool shares the folder");
    else
      c.good(line + when);
  }
}

// The notification service as the running daemon found it on its own bus: doctor may run from
// a shell that has no bus, or another one.
bool checkDaemonsDesktop(Checks& c, const DaemonFound& daemon) {
  if (!daemon.pid || !daemon.state.desktop) return false;
  const DaemonState::Desktop& found = *daemon.state.desktop;
  if (found.busProblem)
    c.bad("notifications: the daemon has no session bus (" + *found.busProblem + ")",
          "run the daemon inside your desktop session");
  else if (found.notifications)
    c.good("notifications: the daemon reaches " + *found.notifications);
  else
    c.bad("notifications: the daemon finds no notification service on its bus",
          "start your desktop's notification daemon (such as dunst or mako)");
  return true;
}

void checkNotifications(Checks& c) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    c.bad("notifications: no session bus", "run the daemon inside your desktop session");
    g_clear_error(&error);
  } else {
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetServerInformation", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (answer) {
      const gchar* server = nullptr;
      g_variant_get(answer, "(&s&s&s&s)", &server, nullptr, nullptr, nullptr);
      c.good(std::string("notifications: reachable (") + (server ? server : "?") + ")");
      g_variant_unref(answer);
    } else {
      c.bad("notifications: no notification service",
            "start your desktop's notification daemon (such as dunst or mako)");
      g_clear_error(&error);
    }
    g_object_unref(bus);
  }
}

void checkDesktop(Checks& c, const DaemonFound& daemon) {
  if (!checkDaemonsDesktop(c, daemon)) checkNotifications(c);
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("tidemark");
  if (handler) {
    c.good(std::string("tidemark:// links: opened by ") + g_app_info_get_name(handler));
    g_object_unref(handler);
  } else {
    c.bad("tidemark:// links: no handler registered",
          "run tidemark install (it registers the link handler)");
  }
}

void checkWidgetSettings(Checks& c) {
#ifdef TIDEMARK_HAS_WIDGET
  auto path = widget::WidgetSettings::defaultPath();
  auto settings = widget::WidgetSettings::read(path);
  if (settings.problems.empty())
    c.good("widget settings: " + (fs::exists(path) ? path.string() + " valid" : "none (defaults)"));
  else
    c.bad("widget settings: " + settings.problems.front(), "edit " + path.string());
#else
  (void)c;
#endif
}

// The state folder is this user's alone, or nothing in it is read (see AppGroup::checked).
bool checkStateFolder(Checks& c, const fs::path& folder) {
  auto checked = AppGroup::checked(folder);
  if (!checked) {
    c.bad("state folder: " + folder.string() + " is " + checked.error(),
          "use a folder of your own (XDG_STATE_HOME, or --dir) or remove it");
    return false;
  }
  c.good("state folder: " + folder.string() + " (yours alone)");
  return true;
}

int run(const Args& args) {
  auto home = homeFrom(args, "tidemark doctor");
  if (!home) return failure;
  auto folder = statePath(args);
  if (!folder) return storeFor(args) ? ok : failure;  // which explains that there is none
  Checks c;
  Settings settings = Settings::read(Settings::defaultPath());
  if (settings.problems.empty())
    c.good("daemon settings: " + Settings::defaultPath().string() +
           (fs::exists(Settings::defaultPath()) ? " valid" : " absent (defaults)"));
  for (const auto& p : settings.problems) c.bad("daemon settings: " + p, "correct or remove it");
  const bool usable = checkStateFolder(c, *folder);
  std::optional<Snapshot> snapshot;
  if (usable) snapshot = SnapshotStore(*folder).read();
  // Only this installation's daemon program counts: a lock file may name any process.
  const fs::path program = helperProgram("tidemark-full");
  const DaemonFound daemon{usable ? DaemonLock::runningDaemon(*folder, program) : std::nullopt,
                           usable ? DaemonState::read(*folder) : DaemonState{}};
  checkAgents(c, *home, snapshot, settings, daemon);
  if (usable) checkDaemon(c, *folder, snapshot, daemon, program);
  checkHosts(c, settings, snapshot);
  if (!settings.publish.empty()) checkPublished(c, settings.publish);
  if (!settings.gather.empty()) checkGathered(c, settings.gather);
  checkDesktop(c, daemon);
  checkWidgetSettings(c);
  if (c.failed == 0) std::cout << "all is well\n";
  return c.failed == 0 ? ok : failure;
}

}  // namespace

const Command& doctorCommand() {
  static const Command command{
      "doctor",
      "[--home DIR] [--dir DIR]",
      "Checks what Tidemark needs and says how to mend each problem.\n"
      "One line per check: each agent found, signed in and read; the daemon running, its last\n"
      "pass and any problem; each machine of [remote] hosts and of the synced folder, with its\n"
      "last answer; notifications reachable; the tidemark:// link handler registered; the\n"
      "settings files valid. While the daemon runs, the accounts and the notification\n"
      "service are as the daemon found them. Exits 1 when a check fails.",
      {homeOption(), dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
