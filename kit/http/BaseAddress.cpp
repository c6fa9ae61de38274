#include "kit/http/BaseAddress.hpp"

#include <cstdlib>

#include "kit/http/Http.hpp"

namespace tidemark {

namespace {

// One setting per agent, in catalogue order, made from its entry by `pick`.
template <class Pick>
std::vector<BaseAddress> perAgent(Pick pick) {
  std::vector<BaseAddress> out;
  for (Agent agent : allAgents) out.push_back(pick(info(agent)));
  return out;
}

const BaseAddress& of(const std::vector<BaseAddress>& settings, Agent agent) {
  for (size_t i = 0; i < allAgents.size(); ++i)
    if (allAgents[i] == agent) return settings[i];
  return settings.front();
}

}  // namespace

std::string BaseAddress::value() const {
  const char* set = std::getenv(std::string(variable).c_str());
  return set != nullptr && *set != '\0' ? std::string(set) : std::string(defaultValue);
}

std::optional<std::string> BaseAddress::problem() const {
  std::string text = value();
  if (Http::isHttps(text)) return std::nullopt;
  return std::string(variable) + " must be an https address (https://host/...), not \"" + text +
         "\"";
}

const BaseAddress& accountBase(Agent agent) {
  static const std::vector<BaseAddress> accounts = perAgent([](const AgentInfo& a) {
    return BaseAddress{a.accountBaseVariable, a.accountBase};
  });
  return of(accounts, agent);
}
const BaseAddress& statusBase(Agent agent) {
  static const std::vector<BaseAddress> statuses = perAgent([](const AgentInfo& a) {
    return BaseAddress{a.statusBaseVariable, a.statusPage};
  });
  return of(statuses, agent);
}

std::string joined(std::string_view address, std::string_view path) {
  while (address.ends_with('/')) address.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(address) + "/" + std::string(path);
}

std::vector<std::string> problemsOf(const std::vector<const BaseAddress*>& settings) {
  std::vector<std::string> out;
  for (const BaseAddress* s : settings)
    if (auto p = s->problem()) out.push_back(*p);
  return out;
}

}  // namespace tidemark
