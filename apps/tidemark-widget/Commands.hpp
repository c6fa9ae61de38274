// The commands of the widget host, one file each.
#pragma once

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

const Command& renderCommand();
const Command& dumpCommand();
const Command& timelineCommand();
const Command& windowsCommand();
// `run` starts the live widget's own program (tidemark-widget-live) beside this one, so the
// other commands never load the windowing libraries.
const Command& runCommand();
// The description of `run` (its options and help) with the given action.
Command runCommandWith(int (*run)(const Args&));

}  // namespace tidemark::cli
