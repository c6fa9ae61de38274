// tidemark: the lean front of the command line. Panels and Claude Code's status line start
// `tidemark line` and `tidemark statusline` every few seconds, so those commands (and the other
// light ones below) run in this program, which loads no network, desktop or drawing library.
// Every other word (the other commands, --help, --manual, --completion, a mistake) is handed by
// exec, with the same arguments, to tidemark-full (installed in /usr/libexec/tidemark, beside
// this program in the build tree): it knows every command.
//
// A new command belongs in tidemark-full (apps/tidemark/main.cpp). Only a command that must
// start fast and uses nothing but the kit's core goes in `lightCommands` here too, with its
// files in the front's list in apps/tidemark/CMakeLists.txt.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/HelperProgram.hpp"
#include "apps/tidemark/Commands.hpp"

namespace {

using namespace tidemark::cli;

const std::vector<const Command*>& lightCommands() {
  static const std::vector<const Command*> commands = {&sampleCommand(), &showCommand(),
                                                       &lineCommand(), &statuslineCommand()};
  return commands;
}

int startFullProgram(char** argv) {
  std::string program = helperProgram("tidemark-full").string();
  argv[0] = program.data();
  execv(program.c_str(), argv);
  return fail("tidemark: cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--version") return runTool(words, lightCommands(), "");
  for (const Command* c : lightCommands())
    if (!words.empty() && c->name == words[0]) return c->invoke({words.begin() + 1, words.end()});
  return startFullProgram(argv);
}
