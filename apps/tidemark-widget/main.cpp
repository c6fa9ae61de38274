// tidemark-widget: the widget host. It asks the timeline provider for entries and draws them to
// files, prints timelines and the window picker's options, and runs the live desktop widget.
#include <iostream>
#include <string>
#include <vector>

#include "apps/tidemark-widget/Commands.hpp"

namespace {

using tidemark::cli::Command;

std::vector<const Command*> commands() {
  using namespace tidemark::cli;
  return {&renderCommand(), &dumpCommand(), &timelineCommand(), &windowsCommand(), &runCommand()};
}

void printHelp(std::ostream& out) {
  out << "usage: tidemark-widget COMMAND [OPTIONS]\n\n"
         "The Tidemark desktop widget: how much of each coding agent's quota is used, when it\n"
         "starts over, and what is running right now.\n\ncommands:\n";
  for (const Command* c : commands()) {
    std::string name = "  " + c->name;
    name.resize(12, ' ');
    out << name << c->summary.substr(0, c->summary.find('\n')) << "\n";
  }
  out << "\n'tidemark-widget COMMAND --help' tells more of one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  tidemark::cli::setProgramName("tidemark-widget");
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
  return tidemark::cli::usageError("tidemark-widget: unknown command " + words[0] +
                                   " (see tidemark-widget --help)");
}
