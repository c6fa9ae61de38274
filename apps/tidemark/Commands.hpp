// The commands of the tool, one file each.
#pragma once

#include "apps/tidemark/Cli.hpp"

namespace tidemark::cli {

// Each command's description, defined in its own file.
const Command& sampleCommand();
const Command& showCommand();

}  // namespace tidemark::cli
