// The commands of the widget host, one file each.
#pragma once

#include "apps/tidemark/Cli.hpp"

namespace tidemark::cli {

const Command& renderCommand();
const Command& dumpCommand();
const Command& timelineCommand();
const Command& windowsCommand();
const Command& runCommand();

}  // namespace tidemark::cli
