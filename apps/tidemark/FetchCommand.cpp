// tidemark fetch: each agent's web account asked for its quota usage, the three at once.
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/companion/Pass.hpp"

namespace tidemark::cli {

namespace {

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark fetch");
  if (!agents) return usage;
  auto home = homeFrom(args, "tidemark fetch");
  if (!home || !accountSettingsUsable(*agents, "fetch")) return failure;
  Date now = currentDate();
  auto fetched = fetchAccounts(*agents, *home, now);

  bool anyReading = false;
  for (const auto& [agent, result] : fetched) anyReading = anyReading || result.has_value();
  if (args.has("--json")) {
    // The accounts' readings alone, merged as a pass merges them.
    Pass pass(*agents, *home);
    pass.takeAccounts(fetched, now);
    printSnapshotJson(
        Pass::merged(*agents, Snapshot{.readAt = now}, pass.accounts(), std::nullopt, now),
        std::cout);
  } else {
    std::vector<UsageLimit> limits;
    for (Agent agent : *agents) {
      const auto& result = fetched.at(agent);
      std::cout << fetchLine(agent, result) << "\n";
      if (result) limits.insert(limits.end(), result->limits.begin(), result->limits.end());
    }
    std::cout << "\n";
    printLimits(limits, now, std::cout, TableStyle::forStandardOutput());
  }
  if (!anyReading) return fail("tidemark fetch: no account gave a reading");
  return ok;
}

}  // namespace

const Command& fetchCommand() {
  static const Command command{
      "fetch",
      "[--agents LIST] [--home DIR] [--json]",
      "Asks each agent's web account how much of its quota is used.\n"
      "The accounts are asked at once, with the sign-ins found on this machine; per agent it\n"
      "prints the plan, the quota windows and the credits, or why there are none (\"not signed\n"
      "in\", \"sign-in expired\", \"offline\", \"asked too often\", ...). Exits 1 when no\n"
      "account gave a reading.\n"
      "The hosts are settings: TIDEMARK_CLAUDE_API_BASE, TIDEMARK_CHATGPT_BASE,\n"
      "TIDEMARK_CURSOR_BASE, TIDEMARK_GITHUB_API_BASE (https addresses).",
      {agentsOption(),
       homeOption(),
       {"--json", "", "print the readings as a snapshot document, with each account's status"}},
      run};
  return command;
}

}  // namespace tidemark::cli
