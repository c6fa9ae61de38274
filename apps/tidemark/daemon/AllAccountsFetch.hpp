// Every account fetched at once: what `tidemark fetch`, `tidemark refresh` and the daemon share.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/companion/AccountLayer.hpp"
#include "kit/fetch/Session.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/readers/SnapshotReader.hpp"

namespace tidemark::cli {

// Refuses (on standard error, giving false) when an account host setting is not https.
bool accountSettingsUsable(const std::vector<Agent>& agents, const std::string& command);

// Each agent's account usage; the requests run at once.
std::map<Agent, AccountUsage::Result> fetchAccounts(
    const std::vector<Agent>& agents, const std::filesystem::path& home, Date now,
    const std::optional<Credentials::CursorSignIn>& cursor = std::nullopt);
// The same on a session the caller keeps (and may close to cancel the requests), with Cursor's
// sign-in from `cursor` when a pass has just read it (Pass::cursorSignIn), and the accounts of
// the agents in `folders` asked with the sign-ins of those folders.
std::map<Agent, AccountUsage::Result> fetchAccounts(
    const std::vector<Agent>& agents, const std::filesystem::path& home, Date now,
    Http::Session& session, const std::optional<Credentials::CursorSignIn>& cursor = std::nullopt,
    const SnapshotReader::Folders& folders = {});

// The accounts of every layer's home asked (those AccountLayers::askedIn gives), layer by layer,
// each answer taken into its layer's pass; the answers by layer.
std::vector<std::map<Agent, AccountUsage::Result>> fetchLayers(std::vector<AccountLayer>& layers,
                                                               const std::filesystem::path& home,
                                                               Date now);

// What names an agent's home in a line: "Claude" for the first, "Claude (~/.claude-work)" for
// another.
std::string homeName(const AccountLayer& layer, Agent agent, const std::filesystem::path& home);

// One line for one agent's fetch: "Claude: Max 20x, 5 windows" or "Codex: not signed in"; `name`
// names the home (homeName) instead of the agent's title.
std::string fetchLine(Agent agent, const AccountUsage::Result& result,
                      const std::optional<std::string>& name = std::nullopt);

// The line of each agent of each layer from `fromLayer` on: its fetch (fetchLine), or, for a home
// not asked, that its account was asked through an earlier home.
std::vector<std::string> fetchLines(
    const std::vector<AccountLayer>& layers,
    const std::vector<std::map<Agent, AccountUsage::Result>>& fetched,
    const std::filesystem::path& home, size_t fromLayer = 0);

}  // namespace tidemark::cli
