// One rank of the agents' homes, read and asked by a pass and a schedule of its own: the first
// home of every agent, then the second of those with two, and so on; each home is an account of
// its own. The daemon keeps its layers between passes; `tidemark read`, `fetch` and `refresh`
// make them for one pass. Their documents are made one by AccountMerge.
//
// Threading: one caller at a time.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "kit/companion/AccountHome.hpp"
#include "kit/companion/AccountMerge.hpp"
#include "kit/companion/Pass.hpp"
#include "kit/companion/Schedule.hpp"

namespace tidemark {

struct AccountLayer {
  Pass pass{{}, {}};
  Schedule schedule;                   // when the layer's accounts are asked (the daemon's)
  std::map<Agent, AccountHome> homes;  // the home of each agent of the pass
  bool first = false;                  // the rank of the agents' first homes

  // The folder of the agent's home in this rank (the usual one in `home` where there is none).
  std::filesystem::path folder(Agent agent, const std::filesystem::path& home) const;
  // The agent's sign-in file in that home.
  std::filesystem::path signInFile(Agent agent, const std::filesystem::path& home) const;
  // From now on the pass reads those of `agents` that have a home in `rank`, each in its home.
  void assign(const std::map<Agent, AccountHome>& rank, const std::vector<Agent>& agents,
              const std::filesystem::path& home);
};

namespace AccountLayers {

// Each agent's homes by rank (accountHomes; an agent whose folder cannot move has its usual one):
// one rank at least.
std::vector<std::map<Agent, AccountHome>> homeRanks(const std::vector<Agent>& agents,
                                                    const std::vector<AccountHome>& configured,
                                                    const std::filesystem::path& home);

// Fresh layers over those ranks, for a pass made once.
std::vector<AccountLayer> made(const std::vector<Agent>& agents,
                               const std::vector<AccountHome>& configured,
                               const std::filesystem::path& home);

// The agents whose account the layer at `index` asks: a home signed in (as its last local read
// says) to the account of the same agent's home in an earlier layer is not asked again; its
// windows come from that ask.
std::vector<Agent> askedIn(const std::vector<AccountLayer>& layers, size_t index);

// The layers' documents at `now` made one (AccountMerge::combined); the first layer's takes the
// agents outside its pass from `stored`, as they were.
Snapshot combined(const std::vector<AccountLayer>& layers, const std::filesystem::path& home,
                  Date now, const std::optional<Snapshot>& stored = std::nullopt);

}  // namespace AccountLayers

}  // namespace tidemark
