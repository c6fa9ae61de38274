// The `--agents` option of the commands that read, fetch or watch several agents.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "kit/models/Agent.hpp"

namespace tidemark::cli {

Option agentsOption();

// The agents that `--agents` names (comma-separated raw values, the option may be repeated),
// in the catalogue's order and each once; all three when it is not given. An unknown name is
// bad usage: explained on standard error, and nothing is given.
std::optional<std::vector<Agent>> agentsFrom(const Args& args, const std::string& command);

}  // namespace tidemark::cli
