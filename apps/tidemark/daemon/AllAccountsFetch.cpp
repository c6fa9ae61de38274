#include "apps/tidemark/daemon/AllAccountsFetch.hpp"

#include <algorithm>
#include <iostream>

#include "kit/fetch/AccountFetch.hpp"
#include "kit/http/BaseAddress.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

bool accountSettingsUsable(const std::vector<Agent>& agents, const std::string& command) {
  std::vector<const BaseAddress*> settings;
  for (Agent agent : agents) settings.push_back(&accountBase(agent));
  auto problems = problemsOf(settings);
  for (const auto& p : problems) std::cerr << "tidemark " << command << ": " << p << "\n";
  return problems.empty();
}

std::map<Agent, AccountUsage::Result> fetchAccounts(
    const std::vector<Agent>& agents, const std::filesystem::path& home, Date now,
    const std::optional<Credentials::CursorSignIn>& cursor) {
  Http::Session session;
  return fetchAccounts(agents, home, now, session, cursor);
}

std::map<Agent, AccountUsage::Result> fetchAccounts(
    const std::vector<Agent>& agents, const std::filesystem::path& home, Date now,
    Http::Session& session, const std::optional<Credentials::CursorSignIn>& cursor,
    const SnapshotReader::Folders& folders) {
  std::map<Agent, std::future<AccountUsage::Result>> pending;
  for (Agent agent : agents) {
    auto moved = folders.find(agent);
    pending.emplace(
        agent,
        AccountUsage::fetch(agent, session, now, home, cursor,
                            moved == folders.end() ? std::nullopt : std::optional(moved->second)));
  }
  std::map<Agent, AccountUsage::Result> out;
  for (auto& [agent, future] : pending) out.emplace(agent, future.get());
  return out;
}

std::vector<std::map<Agent, AccountUsage::Result>> fetchLayers(std::vector<AccountLayer>& layers,
                                                               const std::filesystem::path& home,
                                                               Date now) {
  Http::Session session;
  std::vector<std::map<Agent, AccountUsage::Result>> out;
  for (size_t i = 0; i < layers.size(); ++i) {
    AccountLayer& layer = layers[i];
    out.push_back(fetchAccounts(AccountLayers::askedIn(layers, i), home, now, session,
                                layer.pass.cursorSignIn(), layer.pass.folders()));
    layer.pass.takeAccounts(out.back(), now);
  }
  return out;
}

std::string homeName(const AccountLayer& layer, Agent agent, const std::filesystem::path& home) {
  std::string name(title(agent));
  if (!layer.first) name += " (" + shownFolder(layer.folder(agent, home), home) + ")";
  return name;
}

std::vector<std::string> fetchLines(
    const std::vector<AccountLayer>& layers,
    const std::vector<std::map<Agent, AccountUsage::Result>>& fetched,
    const std::filesystem::path& home, size_t fromLayer) {
  std::vector<std::string> lines;
  if (layers.empty()) return lines;
  // Every agent has a home in the first layer, in the order asked for.
  for (Agent agent : layers.front().pass.agents())
    for (size_t i = fromLayer; i < layers.size() && i < fetched.size(); ++i) {
      const auto& agents = layers[i].pass.agents();
      if (std::find(agents.begin(), agents.end(), agent) == agents.end()) continue;
      std::string name = homeName(layers[i], agent, home);
      if (auto result = fetched[i].find(agent); result != fetched[i].end())
        lines.push_back(fetchLine(agent, result->second, name));
      else
        lines.push_back(name + ": the account of an earlier home, asked there");
    }
  return lines;
}

std::string fetchLine(Agent agent, const AccountUsage::Result& result,
                      const std::optional<std::string>& name) {
  std::string line = name.value_or(std::string(title(agent))) + ": ";
  if (!result) {
    line += AccountUsage::description(result.error());
    if (auto* offline = std::get_if<AccountUsage::Offline>(&result.error()))
      line += " (" + offline->error + ")";
    return line;
  }
  std::vector<std::string> parts;
  if (result->identity.plan) parts.push_back(*result->identity.plan);
  size_t windows = result->limits.size();
  parts.push_back(std::to_string(windows) + (windows == 1 ? " window" : " windows"));
  if (result->credits)
    if (auto caption = result->credits->caption()) parts.push_back(*caption);
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
  // The plan is the account's own text.
  return Text::printable(line);
}

}  // namespace tidemark::cli
