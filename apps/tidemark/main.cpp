// tidemark-full: the kit's whole command line. It reads this machine's coding agents, fetches
// their accounts and status pages, and writes and shows the snapshot document that the widget
// draws. People run it as `tidemark`, whose lean front (front/main.cpp) runs the light commands
// itself and starts this program for everything else; register every command here.
#include <string>
#include <vector>

#include "apps/tidemark/Commands.hpp"

namespace {

using tidemark::cli::Command;

std::vector<const Command*> commands() {
  using namespace tidemark::cli;
  std::vector<const Command*> all = {&sampleCommand(),  &showCommand(),      &readCommand(),
                                     &fetchCommand(),   &refreshCommand(),   &statusCommand(),
                                     &decodeCommand(),  &focusCommand(),     &daemonCommand(),
                                     &installCommand(), &uninstallCommand(), &doctorCommand(),
                                     &lineCommand(),    &statuslineCommand()};
#ifdef TIDEMARK_HAS_WIDGET
  all.push_back(&chartCommand());
#endif
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  return tidemark::cli::runTool({argv + 1, argv + argc}, commands(),
                                "How much of each coding agent's quota is used, when it starts over, and what is\n"
                                "running right now.");
}
