// The commands of the tool, one file each.
#pragma once

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

// Each command's description, defined in its own file.
const Command& sampleCommand();
const Command& showCommand();
const Command& statusCommand();
const Command& decodeCommand();
const Command& readCommand();
const Command& fetchCommand();
const Command& refreshCommand();
const Command& focusCommand();
const Command& daemonCommand();
const Command& installCommand();
const Command& uninstallCommand();
const Command& doctorCommand();
const Command& lineCommand();
const Command& statuslineCommand();
const Command& chartCommand();  // with the widget only

}  // namespace tidemark::cli
