// What `tidemark fetch` and `tidemark refresh` share: the accounts fetched at once, and how a
// careful host merges their results into a snapshot.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "kit/accounts/AccountUsage.hpp"
#include "kit/models/Snapshot.hpp"

namespace tidemark::cli {

// `--home DIR`, else the real home folder; explains and gives nothing when DIR is no folder.
std::optional<std::filesystem::path> homeFrom(const Args& args, const std::string& command);
Option homeOption();

// Refuses (on standard error, giving false) when an account host setting is not https.
bool accountSettingsUsable(const std::vector<Agent>& agents, const std::string& command);

// Each agent's account usage; the requests run at once.
std::map<Agent, AccountUsage::Result> fetchAccounts(const std::vector<Agent>& agents,
                                                    const std::filesystem::path& home, Date now);

// Merges what the fetches gave into `snapshot`, agent by agent in the catalogue's order:
// - a good reading with windows replaces the agent's locally read windows (it is fresher); a
//   good reading without any keeps them; either merges its identity and credits through `take`;
// - a failed fetch keeps the local windows;
// - every fetched agent gets an AccountStatus: `fetchedAt`, and the problem's description or
//   none.
void mergeFetched(Snapshot& snapshot, const std::map<Agent, AccountUsage::Result>& fetched,
                  Date fetchedAt);

// One line for one agent's fetch: "Claude: Max 20x, 5 windows" or "Codex: not signed in".
std::string fetchLine(Agent agent, const AccountUsage::Result& result);

}  // namespace tidemark::cli
