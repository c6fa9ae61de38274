#include "apps/cli/Options.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "kit/store/AppGroup.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark::cli {

Option dirOption() {
  return {"--dir", "DIR",
          "the state folder, where snapshot.json is (default: $TIDEMARK_GROUP_CONTAINER, else "
          "$XDG_STATE_HOME/tidemark)"};
}

Option homeOption() {
  return {"--home", "DIR", "find the agents' files and sign-ins in DIR instead of the home folder"};
}

Option nowOption() {
  return {"--now", "DATE",
          "the present, as ISO 8601 such as 2026-12-20T11:09:36Z (default: the clock)"};
}

Option agentsOption() {
  return {"--agents", "LIST", "only these agents, comma-separated: " + rawValueList(",", ",")};
}

std::optional<std::filesystem::path> statePath(const Args& args) {
  if (auto dir = args.value("--dir")) return std::filesystem::path(*dir);
  return AppGroup::container();
}

bool usableStateFolder(const std::filesystem::path& folder) {
  auto checked = AppGroup::checked(folder);
  if (!checked)
    std::cerr << "tidemark: not using " << printable(folder.string())
              << " as the state folder: " << checked.error() << "\n";
  return checked.has_value();
}

std::optional<std::filesystem::path> stateFolder(const Args& args, const std::string& who) {
  auto folder = statePath(args);
  if (!folder) {
    fail(who +
         ": no state folder (set TIDEMARK_GROUP_CONTAINER, XDG_STATE_HOME or HOME, or give "
         "--dir DIR)");
    return std::nullopt;
  }
  if (!usableStateFolder(*folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> homeFrom(const Args& args, const std::string& who) {
  auto given = args.value("--home");
  if (!given) return HomeDirectory::url();
  std::error_code ec;
  if (!std::filesystem::is_directory(*given, ec)) {
    fail(who + ": no folder " + printable(*given));
    return std::nullopt;
  }
  return std::filesystem::path(*given);
}

std::optional<Date> nowFrom(const Args& args, const std::string& who) {
  auto text = args.value("--now");
  if (!text) return currentDate();
  auto now = ISODate::parse(*text);
  if (!now)
    usageError(who + ": --now takes an ISO 8601 date-time such as 2026-12-20T11:09:36Z, not " +
               printable(*text));
  return now;
}

std::optional<std::vector<Agent>> agentsFrom(const Args& args, const std::string& who) {
  if (!args.has("--agents")) return std::vector<Agent>(allAgents.begin(), allAgents.end());
  std::vector<Agent> named;
  for (const std::string& list : args.values("--agents")) {
    std::stringstream words(list);
    for (std::string word; std::getline(words, word, ',');) {
      if (word.empty()) continue;
      auto agent = agentFromRawValue(word);
      if (!agent) {
        usageError(who + ": unknown agent " + printable(word) + " (the agents are " +
                   rawValueList(", ", " and ") + ")");
        return std::nullopt;
      }
      named.push_back(*agent);
    }
  }
  if (named.empty()) {
    usageError(who + ": --agents names no agent");
    return std::nullopt;
  }
  std::vector<Agent> out;
  for (Agent agent : allAgents)
    if (std::ranges::find(named, agent) != named.end()) out.push_back(agent);
  return out;
}

}  // namespace tidemark::cli
