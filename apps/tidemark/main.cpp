// tidemark: the kit's command line. It reads this machine's coding agents, fetches their
// accounts and status pages, and writes and shows the snapshot document that the widget draws.
#include <string>
#include <vector>

#include "apps/tidemark/Commands.hpp"

namespace {

using tidemark::cli::Command;

std::vector<const Command*> commands() {
  using namespace tidemark::cli;
  return {&sampleCommand(), &showCommand(), &readCommand(), &fetchCommand(), &refreshCommand(),
          &statusCommand(), &decodeCommand()};
}

}  // namespace

int main(int argc, char** argv) {
  return tidemark::cli::runTool({argv + 1, argv + argc}, commands(),
                                "How much of each coding agent's quota is used, when it starts over, and what is\n"
                                "running right now.");
}
