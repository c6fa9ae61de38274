// tidemark refresh: what the widget shows, made afresh: the local read, the account fetches at
// once, merged, then written through the store; with a daemon running for the folder, the pass
// is the daemon's, asked for and awaited.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/companion/AccountLayer.hpp"
#include "kit/companion/DaemonLock.hpp"
#include "kit/companion/History.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/companion/Settings.hpp"

namespace tidemark::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds daemonAnswerLimit{90};  // a pass with slow answers and pages

std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Codex: 2 windows from the account, 1 conversation" or, when the fetch failed,
// "Codex: 2 windows from local files, 1 conversation; account: not signed in". `fetched` is
// the agent's account result, absent when no account was asked.
std::string agentLine(const Snapshot& s, Agent agent, const AccountUsage::Result* fetched) {
  size_t windows = s.limitsFor(agent).size();
  // The local windows stay when the account gave none.
  bool fromAccount =
      fetched && fetched->has_value() && (!(*fetched)->limits.empty() || windows == 0);
  size_t conversations = 0;
  for (const auto& c : s.conversations) conversations += c.agent == agent;
  std::string line = std::string(title(agent)) + ": " + counted(windows, "window", "windows") +
                     (fromAccount ? " from the account" : " from local files") + ", " +
                     counted(conversations, "conversation", "conversations");
  if (fetched && !fetched->has_value())
    line += "; account: " + AccountUsage::description(fetched->error());
  return line;
}

// "Codex: 2 windows, 1 conversation; account: not signed in", from the daemon's document.
std::string documentLine(const Snapshot& s, Agent agent) {
  size_t conversations = 0;
  for (const auto& c : s.conversations) conversations += c.agent == agent;
  std::string line = std::string(title(agent)) + ": " +
                     counted(s.limitsFor(agent).size(), "window", "windows") + ", " +
                     counted(conversations, "conversation", "conversations");
  if (auto a = s.accounts.find(agent); a != s.accounts.end() && a->second.problem)
    line += "; account: " + *a->second.problem;
  return line;
}

// While a daemon runs for the folder it owns the document (a document written beside it would be
// overwritten by its next pass): it is asked for a pass, with its own agents and home, and the
// document that pass writes is awaited.
int refreshThroughDaemon(const Args& args, const SnapshotStore& store, pid_t daemon) {
  const std::string who = "the running daemon (pid " + std::to_string(daemon) + ")";
  for (const char* option : {"--agents", "--home", "--no-fetch"})
    if (args.has(option))
      std::cerr << "tidemark refresh: " << option << " does not apply: " << who
                << " makes the pass with its own settings\n";
  // Documents carry whole seconds: asked on a whole second, a document dated from it on comes
  // from a pass that began after the ask.
  const double next = std::ceil(secondsSince1970(currentDate()));
  std::this_thread::sleep_for(
      std::chrono::duration<double>(next - secondsSince1970(currentDate())));
  const Date asked = dateFromSeconds(next);
  if (kill(daemon, SIGUSR1) != 0)
    return fail("tidemark refresh: cannot ask " + who + ": " + std::strerror(errno));
  std::cout << "asked " << who << " for a pass\n" << std::flush;
  const auto until = std::chrono::steady_clock::now() + daemonAnswerLimit;
  const fs::path folder = store.url().parent_path();
  for (;;) {
    if (auto s = store.read(); s && s->readAt >= asked) {
      for (Agent agent : allAgents)
        if (!s->limitsFor(agent).empty() || s->accounts.contains(agent) ||
            s->lastWritten.contains(agent))
          std::cout << documentLine(*s, agent) << "\n";
      std::cout << "the daemon wrote the snapshot to " << store.url().string() << "\n";
      return ok;
    }
    if (DaemonLock::running(folder) != daemon)
      return fail("tidemark refresh: " + who + " ended before it wrote the snapshot");
    if (std::chrono::steady_clock::now() > until)
      return fail("tidemark refresh: " + who + " wrote no snapshot within " +
                  std::to_string(daemonAnswerLimit.count()) +
                  " seconds; see journalctl --user -u tidemark");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark refresh");
  if (!agents) return usage;
  auto store = storeFor(args);
  if (!store) return failure;
  if (auto daemon = DaemonLock::running(store->url().parent_path()))
    return refreshThroughDaemon(args, *store, *daemon);
  bool fetch = !args.has("--no-fetch");
  auto home = homeFrom(args, "tidemark refresh");
  if (!home || (fetch && !accountSettingsUsable(*agents, "refresh"))) return failure;

  Date now = currentDate();
  // Every home of the agents read and asked as the daemon does it.
  auto layers =
      AccountLayers::made(*agents, Settings::read(Settings::defaultPath()).accounts, *home);
  for (AccountLayer& layer : layers) layer.pass.readLocal(now);
  std::vector<std::map<Agent, AccountUsage::Result>> fetched;
  if (fetch) fetched = fetchLayers(layers, *home, now);
  // The agents not refreshed keep their records from the stored document.
  Snapshot snapshot = AccountLayers::combined(layers, *home, now, store->read());
  if (auto error = store->write(snapshot))
    return fail("tidemark refresh: cannot write " + store->url().string() + ": " + error.message());
  History history(store->url().parent_path());
  if (auto error = history.record(snapshot.limits, now))
    std::cerr << "tidemark refresh: cannot add to the history: " << error.message() << "\n";
  if (auto error = history.trimIfDue(now))
    std::cerr << "tidemark refresh: cannot trim the history: " << error.message() << "\n";
  for (Agent agent : *agents) {
    const AccountUsage::Result* result = nullptr;
    if (!fetched.empty())
      if (auto it = fetched.front().find(agent); it != fetched.front().end()) result = &it->second;
    std::cout << agentLine(snapshot, agent, result) << "\n";
  }
  // Each further home's account, as fetch tells it.
  if (fetch)
    for (const auto& line : fetchLines(layers, fetched, *home, 1)) std::cout << line << "\n";
  std::cout << "wrote the snapshot to " << store->url().string() << "\n";
  return ok;
}

}  // namespace

const Command& refreshCommand() {
  static const Command command{
      "refresh",
      "[--agents LIST] [--home DIR] [--no-fetch] [--dir DIR]",
      "Makes what the widget shows afresh, in the shared folder.\n"
      "Reads the agents' files on this machine, asks their web accounts at once, merges the two\n"
      "and writes the snapshot. A good account reading with windows replaces that agent's local\n"
      "windows (it is fresher); a failed fetch, or a reading without windows, keeps them. A good\n"
      "reading adds its plan and credits, and each fetched agent's account status (when, and the\n"
      "problem if any) goes into the document. The agents not named in --agents keep what the\n"
      "stored document says of them. Each window whose percent changed gets a line in\n"
      "history.jsonl beside the snapshot.\n"
      "With tidemark daemon running for the folder, asks it for a pass instead (SIGUSR1; its\n"
      "own agents and home) and waits for the snapshot it writes.\n"
      "Each home of an agent ([accounts] in tidemark.conf) is read and asked as an account of\n"
      "its own, as the daemon does. Prints one line per agent, and one per further home.",
      {agentsOption(),
       homeOption(),
       {"--no-fetch", "", "only the local read: no account is asked"},
       dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
