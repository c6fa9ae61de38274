// The tool's manual page, made from the same command descriptions as its help, so the two never
// disagree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

// The manual page in roff (man(7)): the name and `about`, the synopsis, one subsection per command
// with its usage, summary and options, and the exit statuses.
std::string manual(const std::vector<const Command*>& commands, std::string_view about);

}  // namespace tidemark::cli
