// Shell completions for a tool, made from its command descriptions: every command and option,
// the values an option takes (its choices, agent names, window ids from the stored snapshot,
// files and folders).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

// The completion script for "bash", "zsh" or "fish"; nothing for another shell.
std::optional<std::string> completion(std::string_view shell,
                                      const std::vector<const Command*>& commands);

}  // namespace tidemark::cli
