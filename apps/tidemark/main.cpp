// tidemark: the kit's command line. It reads this machine's coding agents, fetches their
// accounts and status pages, and writes and shows the snapshot document that the widget draws.
#include <iostream>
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

void printHelp(std::ostream& out) {
  out << "usage: tidemark COMMAND [OPTIONS]\n\n"
               "How much of each coding agent's quota is used, when it starts over, and what is\n"
               "running right now.\n\ncommands:\n";
  for (const Command* c : commands()) {
    std::string name = "  " + c->name;
    name.resize(12, ' ');
    out << name << c->summary.substr(0, c->summary.find('\n')) << "\n";
  }
  out << "\n'tidemark COMMAND --help' tells more of one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    printHelp(std::cerr);
    return tidemark::cli::usage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printHelp(std::cout);
    return tidemark::cli::ok;
  }
  for (const Command* c : commands()) {
    if (c->name != words[0]) continue;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    for (const auto& w : rest) {
      if (w == "--help" || w == "-h") {
        c->printHelp();
        return tidemark::cli::ok;
      }
    }
    auto args = c->parse(rest);
    if (!args) return tidemark::cli::usage;
    return c->run(*args);
  }
  return tidemark::cli::usageError("tidemark: unknown command " + words[0] +
                                   " (see tidemark --help)");
}
