// The live desktop widget, built into its own program (tidemark-widget-live) so that the host's
// other commands never load the windowing libraries: `tidemark-widget run` starts it.
#pragma once

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

// Runs the live widget with the options of `tidemark-widget run` until its windows close or a
// signal ends it.
int runLiveHost(const Args& args);

}  // namespace tidemark::cli
