// The https addresses the kit talks to. Each is a setting (an environment variable) with the
// vendor's real host as its default, so that a host or a test can point the kit elsewhere. A
// setting that is not an https address is refused: the kit's session never sends to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"

namespace tidemark {

struct BaseAddress {
  std::string_view variable;      // for example "TIDEMARK_STATUS_CODEX"
  std::string_view defaultValue;  // the vendor's real address

  // The variable's text when set and not empty, else the default.
  std::string value() const;
  // Why the value cannot be used, naming the variable; absent when it is an https address.
  std::optional<std::string> problem() const;
};

// The web account's host of `agent` ("https://api.anthropic.com"); paths are appended to it.
const BaseAddress& accountBase(Agent agent);
// The root of the agent's status site; "api/v2/summary.json" is appended to it.
const BaseAddress& statusBase(Agent agent);

// `address` with `path` appended, with exactly one "/" between them.
std::string joined(std::string_view address, std::string_view path);

// The problems of the given settings, in order; empty when all can be used.
std::vector<std::string> problemsOf(const std::vector<const BaseAddress*>& settings);

}  // namespace tidemark
