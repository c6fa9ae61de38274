#include "kit/net/BaseAddress.hpp"

#include <array>
#include <cstdlib>

#include "kit/net/Http.hpp"

namespace tidemark {

namespace {

const std::array<BaseAddress, 3> accounts = {{
    {"TIDEMARK_CLAUDE_API_BASE", "https://api.anthropic.com"},
    {"TIDEMARK_CHATGPT_BASE", "https://chatgpt.com"},
    {"TIDEMARK_CURSOR_BASE", "https://cursor.com"},
}};

const std::array<BaseAddress, 3>& statuses() {
  static const std::array<BaseAddress, 3> table = {{
      {"TIDEMARK_STATUS_CLAUDE", info(Agent::claude).statusPage},
      {"TIDEMARK_STATUS_CODEX", info(Agent::codex).statusPage},
      {"TIDEMARK_STATUS_CURSOR", info(Agent::cursor).statusPage},
  }};
  return table;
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
  return accounts[static_cast<size_t>(agent)];
}
const BaseAddress& statusBase(Agent agent) {
  return statuses()[static_cast<size_t>(agent)];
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
