// tidemark-widget: the widget host. It asks the timeline provider for entries and draws them to
// files, prints timelines and the window picker's options, and runs the live desktop widget.
#include <string>
#include <vector>

#include "apps/tidemark-widget/Commands.hpp"

namespace {

using tidemark::cli::Command;

std::vector<const Command*> commands() {
  using namespace tidemark::cli;
  return {&renderCommand(), &dumpCommand(), &timelineCommand(), &windowsCommand(), &runCommand()};
}

}  // namespace

int main(int argc, char** argv) {
  tidemark::cli::setProgramName("tidemark-widget");
  return tidemark::cli::runTool(
      {argv + 1, argv + argc}, commands(),
      "The Tidemark desktop widget: how much of each coding agent's quota is used, when it\n"
      "starts over, and what is running right now.");
}
