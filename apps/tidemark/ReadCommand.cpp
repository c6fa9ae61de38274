// tidemark read: reads this machine's agents into a snapshot, prints it or writes it; with
// --follow, the stream a daemon on another machine follows over SSH (RemoteStream).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/AgentSources.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "apps/tidemark/front/Table.hpp"
#include "kit/companion/AccountLayer.hpp"
#include "kit/companion/RemoteStream.hpp"
#include "kit/companion/Settings.hpp"
#include "kit/desktop/ConversationPlaces.hpp"
#include "kit/desktop/FileWatch.hpp"
#include "kit/models/Format.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/support/Descriptor.hpp"

namespace fs = std::filesystem;

namespace tidemark::cli {

namespace {

// Who is signed in where, and the credits: the part of a fresh reading the two tables leave out.
void printAccounts(const Snapshot& s, std::ostream& out) {
  Table accounts({"AGENT", "PLAN", "ACCOUNT", "CREDITS"});
  accounts.setFlexible({1, 2});
  bool any = false;
  for (Agent agent : allAgents) {
    auto identity = s.identities.find(agent);
    auto credits = s.credits.find(agent);
    if (identity == s.identities.end() && credits == s.credits.end()) continue;
    Identity id = identity == s.identities.end() ? Identity{} : identity->second;
    std::optional<std::string> caption;
    if (credits != s.credits.end()) caption = credits->second.caption();
    accounts.add(
        {std::string(title(agent)), id.plan.value_or("-"),
         id.name ? *id.name + (id.email ? " <" + *id.email + ">" : "") : id.email.value_or("-"),
         caption.value_or("-")});
    any = true;
  }
  if (!any) return;
  out << "\n";
  accounts.print(out, TableStyle::forStandardOutput());
}

// Whether two readings say the same, their reading times aside.
bool sameReading(Snapshot a, const Snapshot& b) {
  a.readAt = b.readAt;
  return a == b;
}

// Prints a reading whenever the agents' files change (inotify: read a moment after the first
// change of a burst, and at most once a second, as an agent at work writes all the time) and at
// least every minute, when what the process table shows may have
// changed too; the keep-alive line when a minute has gone by without one. Ends, with success,
// when standard output's reader goes away.
int follow(std::vector<AccountLayer> layers, const fs::path& home, bool identities) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr auto settle = 250ms;   // a burst of writes is one change
  constexpr auto readsApart = 1s;  // the most a busy agent costs: a reading a second
  signal(SIGPIPE, SIG_IGN);
  FileWatch watch;
  ConversationPlaces places(home);
  std::optional<Snapshot> sent;
  Clock::time_point lastLine{}, lastRead{};
  bool pending = true;
  std::optional<Clock::time_point> changedAt;
  for (;;) {
    auto clock = Clock::now();
    bool minute = clock - lastRead >= RemoteStream::keepAliveInterval;
    bool due =
        pending && (!changedAt || clock - *changedAt >= settle) && clock - lastRead >= readsApart;
    if (due || minute) {
      Date now = currentDate();
      // Each layer's pass keeps its file memo: a follow reads again only what changed.
      for (AccountLayer& layer : layers) layer.pass.readLocal(now);
      Snapshot reading =
          RemoteStream::shared(AccountLayers::combined(layers, home, now), identities);
      // Where each conversation runs here, so that the other machine can say it and select its
      // tmux pane.
      places.fill(reading.conversations, clock);
      lastRead = clock;
      pending = false;
      changedAt.reset();
      // A folder that appeared since the last arm may hold what was written before it was watched.
      if (!watch.arm(agentWatchTargets(layers, home, now)).empty()) pending = true;
      if (!sent || !sameReading(reading, *sent)) {
        std::string text = RemoteStream::line(reading);
        if (!text.empty()) {
          if (writeAll(STDOUT_FILENO, text + "\n")) return ok;
          sent = std::move(reading);
          lastLine = clock;
        }
      }
    }
    if (clock - lastLine >= RemoteStream::keepAliveInterval) {
      if (writeAll(STDOUT_FILENO, std::string(RemoteStream::keepAlive) + "\n")) return ok;
      lastLine = clock;
    }
    auto wake = std::min(lastLine, lastRead) + RemoteStream::keepAliveInterval;
    if (pending)
      wake = std::min(wake, std::max(changedAt.value_or(clock) + settle, lastRead + readsApart));
    if (auto look = watch.nextLook()) wake = std::min(wake, *look);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    // Asked for no event, standard output still reports its reader's going (POLLERR, POLLHUP).
    pollfd fds[2] = {{STDOUT_FILENO, 0, 0}, {watch.fd(), POLLIN, 0}};
    int ready = poll(fds, watch.fd() >= 0 ? 2 : 1,
                     static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000)));
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return ok;
    if (!watch.changed().empty() && !pending) {
      pending = true;
      changedAt = Clock::now();
    }
  }
}

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark read");
  if (!agents) return usage;
  if (args.has("--dir") && !args.has("--write"))
    return usageError("tidemark read: --dir goes with --write");
  auto home = homeFrom(args, "tidemark read");
  if (!home) return failure;
  // Every home of the agents, as the daemon reads them.
  auto layers =
      AccountLayers::made(*agents, Settings::read(Settings::defaultPath()).accounts, *home);

  if (args.has("--follow") || args.has("--identities")) {
    if (!args.has("--json") || args.has("--write"))
      return usageError("tidemark read: --follow and --identities go with --json, without --write");
    if (!args.has("--follow")) return usageError("tidemark read: --identities goes with --follow");
    return follow(std::move(layers), *home, args.has("--identities"));
  }

  Date now = currentDate();
  for (AccountLayer& layer : layers) layer.pass.readLocal(now);
  Snapshot snapshot = AccountLayers::combined(layers, *home, now);

  if (args.has("--write")) {
    auto store = storeFor(args);
    if (!store) return failure;
    if (auto error = store->write(snapshot))
      return fail("tidemark read: cannot write " + store->url().string() + ": " + error.message());
    if (!args.has("--json")) std::cout << "wrote the snapshot to " << store->url().string() << "\n";
  }
  if (args.has("--json")) {
    printSnapshotJson(snapshot, std::cout);
  } else if (!args.has("--write")) {
    std::cout << "read at " << Format::moment(snapshot.readAt, now) << "\n\n";
    printSnapshot(snapshot, now, std::cout, TableStyle::forStandardOutput());
    printAccounts(snapshot, std::cout);
  }
  return ok;
}

}  // namespace

const Command& readCommand() {
  static const Command command{
      "read",
      "[--agents LIST] [--home DIR] [--json [--follow [--identities]]] [--write [--dir DIR]]",
      "Reads the coding agents' files on this machine into a snapshot.\n"
      "Quota windows, running conversations, plans and credits: printed as tables (or as the\n"
      "document's JSON), or written to the shared folder where the widget reads them. Sign-in\n"
      "tokens are never shown. Each home of an agent ([accounts] in tidemark.conf, else its\n"
      "folder and the one CLAUDE_CONFIG_DIR or CODEX_HOME names) is read as an account of its\n"
      "own, two homes of one account shown once.\n"
      "With --json --follow it keeps printing: the document on one line whenever the reading\n"
      "changes, and {\"alive\":true} when a minute has passed without a line; the e-mails and\n"
      "names of the accounts are left out unless --identities, and each conversation carries\n"
      "its folder and its tmux pane. It ends when its reader goes.\n"
      "A daemon on another machine follows this over SSH.",
      {agentsOption(),
       homeOption(),
       {"--json", "", "print the document in its own JSON form"},
       {"--follow", "", "with --json: a new document line at every change, for another machine"},
       {"--identities", "", "with --follow: include the accounts' e-mails and names"},
       {"--write", "", "write the snapshot through the store instead of printing tables"},
       dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
