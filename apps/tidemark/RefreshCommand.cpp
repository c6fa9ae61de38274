// tidemark refresh: what the widget shows, made afresh: the local read, the account fetches at
// once, merged, then written through the store.
#include <iostream>

#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/AgentList.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/SnapshotCommands.hpp"
#include "kit/companion/History.hpp"
#include "kit/companion/Pass.hpp"

namespace tidemark::cli {

namespace {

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

int run(const Args& args) {
  auto agents = agentsFrom(args, "refresh");
  if (!agents) return usage;
  bool fetch = !args.has("--no-fetch");
  auto home = homeFrom(args, "refresh");
  if (!home || (fetch && !accountSettingsUsable(*agents, "refresh"))) return failure;
  auto store = storeFor(args);
  if (!store) return failure;

  Date now = currentDate();
  Pass pass(*agents, *home);
  pass.readLocal(now);
  std::map<Agent, AccountUsage::Result> fetched;
  if (fetch)
    pass.takeAccounts(fetched = fetchAccounts(*agents, *home, now, pass.cursorSignIn()), now);
  // The agents not refreshed keep their records from the stored document.
  Snapshot snapshot = pass.snapshot(now, store->read());
  if (auto error = store->write(snapshot))
    return fail("tidemark refresh: cannot write " + store->url().string() + ": " + error.message());
  if (auto error = History(store->url().parent_path()).record(snapshot.limits, now))
    std::cerr << "tidemark refresh: cannot add to the history: " << error.message() << "\n";
  for (Agent agent : *agents) {
    auto it = fetched.find(agent);
    std::cout << agentLine(snapshot, agent, it == fetched.end() ? nullptr : &it->second) << "\n";
  }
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
      "Prints one line per agent.",
      {agentsOption(),
       homeOption(),
       {"--no-fetch", "", "only the local read: no account is asked"},
       dirOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
