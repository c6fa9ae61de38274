// tidemark daemon: keeps the snapshot fresh while it runs (see Daemon.hpp).
#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/daemon/Daemon.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/companion/Settings.hpp"

namespace tidemark::cli {

namespace {

int run(const Args& args) {
  auto home = homeFrom(args, "tidemark daemon");
  if (!home) return failure;
  auto store = storeFor(args);
  if (!store) return failure;
  return runDaemon(
      {.home = *home, .folder = store->url().parent_path(), .settings = Settings::defaultPath()});
}

}  // namespace

const Command& daemonCommand() {
  static const Command command{
      "daemon",
      "[--home DIR] [--dir DIR]",
      "Keeps the snapshot fresh; runs in the foreground until stopped.\n"
      "Reads the agents' files at start, whenever they change (at most once per 2 seconds) and\n"
      "at least every minute; asks the accounts at start and then every account-interval\n"
      "(10 minutes), waiting twice as long after each \"asked too often\", \"no answer\" or\n"
      "\"offline\" (up to an hour, or a day when the vendor says so), and after a sign-in problem\n"
      "until the sign-in changes; reads the status pages every 2 minutes into status.json; adds\n"
      "each change of a window's percent to history.jsonl. Settings:\n"
      "$XDG_CONFIG_HOME/tidemark/tidemark.conf, [daemon] agents, account-interval, notify,\n"
      "notify-at, tray; read again on SIGHUP and when the file changes.\n"
      "SIGUSR1 asks for a pass at once; SIGTERM and SIGINT end it. One daemon per shared folder:\n"
      "a second one refuses and names the first. `tidemark install --now` runs it as a user\n"
      "service.",
      {homeOption(), dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
