// tidemark fetch: each agent's web account asked for its quota usage, the three at once.
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/daemon/AllAccountsFetch.hpp"
#include "apps/tidemark/front/SnapshotCommands.hpp"
#include "kit/companion/AccountLayer.hpp"
#include "kit/companion/Settings.hpp"

namespace tidemark::cli {

namespace {

int run(const Args& args) {
  auto agents = agentsFrom(args, "tidemark fetch");
  if (!agents) return usage;
  auto home = homeFrom(args, "tidemark fetch");
  if (!home || !accountSettingsUsable(*agents, "fetch")) return failure;
  Date now = currentDate();
  // Every home of the agents asked as the daemon asks them: each account once, the local read
  // telling which homes are signed in to one account.
  auto layers =
      AccountLayers::made(*agents, Settings::read(Settings::defaultPath()).accounts, *home);
  for (AccountLayer& layer : layers) layer.pass.readLocal(now);
  auto lines = fetchLines(layers, fetchLayers(layers, *home, now), *home);

  bool anyReading = false;
  for (AccountLayer& layer : layers)
    for (const auto& [agent, account] : layer.pass.accounts())
      anyReading = anyReading || !account.status.problem;
  // The accounts' readings alone, merged as a pass merges them and made one as the daemon does:
  // each home's account known by who is signed in there.
  std::vector<AccountMerge::Part> parts;
  for (const AccountLayer& layer : layers)
    parts.push_back(
        {Pass::merged(layer.pass.agents(),
                      Snapshot{.readAt = now, .identities = layer.pass.local().identities},
                      layer.pass.accounts(), std::nullopt, now),
         layer.homes});
  Snapshot readings = AccountMerge::combined(parts, *home, now);
  if (args.has("--json")) {
    printSnapshotJson(readings, std::cout);
  } else {
    for (const auto& line : lines) std::cout << line << "\n";
    std::cout << "\n";
    printLimits(readings.limits, now, std::cout, TableStyle::forStandardOutput());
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
      "in\", \"sign-in expired\", \"offline\", \"asked too often\", ...). Each home of an\n"
      "agent ([accounts] in tidemark.conf, else its folder and the one CLAUDE_CONFIG_DIR or\n"
      "CODEX_HOME names) is asked as an account of its own, two homes of one account once.\n"
      "Exits 1 when no account gave a reading.\n"
      "The hosts are settings: TIDEMARK_CLAUDE_API_BASE, TIDEMARK_CHATGPT_BASE,\n"
      "TIDEMARK_CURSOR_BASE, TIDEMARK_GITHUB_API_BASE (https addresses).",
      {agentsOption(),
       homeOption(),
       {"--json", "", "print the readings as a snapshot document, with each account's status"}},
      run};
  return command;
}

}  // namespace tidemark::cli
