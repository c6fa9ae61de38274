// tidemark: the lean front of the command line. Panels and Claude Code's status line start
// `tidemark line` and `tidemark statusline` every few seconds, so those commands (and the other
// light ones of the command table) run in this program, which loads no network, desktop or
// drawing library.
// Every other word (the other commands, --help, --manual, --completion, a mistake) is handed by
// exec, with the same arguments, to tidemark-full (installed in /usr/libexec/tidemark, beside
// this program in the build tree): it knows every command.
//
// Which commands it runs is the command table's (apps/tidemark/Commands.hpp): a new command is
// a row there. Only a command that must start fast and uses nothing but the kit's core says
// `front` there, with its file in this folder, which both programs link.
//
// The front does not load ICU either (its start would cost a third more): it shows clock times
// from the locale's clock face (front/FrontLocale.hpp). When the face of the user's locale is
// not kept yet (or is stale), or a window id is not ASCII, it hands the command to tidemark-full
// instead, asking it with a leading `--clock-face FILE` to keep the face for the next time.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/HelperProgram.hpp"
#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/FrontLocale.hpp"

namespace {

using namespace tidemark::cli;

// The rows of the command table that the front runs itself.
const std::vector<CommandRow>& lightCommands() {
  static const std::vector<CommandRow> rows = commandTable<Image::front>();
  return rows;
}

// Hands the words to tidemark-full; with `clockFace`, asks it to keep the locale's clock face
// there first.
int startFullProgram(char** argv, const std::optional<std::filesystem::path>& clockFace = {}) {
  std::vector<std::string> words;
  if (clockFace) words = {"--clock-face", clockFace->string()};
  for (char** a = argv + 1; *a; ++a) words.emplace_back(*a);
  return execHelper("tidemark-full", words, "tidemark");
}

bool asksForHelp(const std::vector<std::string>& words) {
  return std::ranges::any_of(words,
                             [](const std::string& w) { return w == "--help" || w == "-h"; });
}

// Runs the light command of `row` here, or hands it to tidemark-full where only ICU gives its
// texts.
int runLight(const CommandRow& row, const std::vector<std::string>& words, char** argv) {
  const Command& c = *row.command;
  if (row.image != Image::frontWithClockFace || asksForHelp(words)) return c.invoke(words);
  auto args = c.parse(words);
  if (!args) return usage;
  for (const std::string& id : args->values("--window"))
    if (!isAscii(id)) return startFullProgram(argv);
  auto folder = statePath(*args);
  std::optional<std::filesystem::path> face;
  if (folder) face = clockFaceFile(*folder);
  if (!useClockFace(face.value_or(""))) return startFullProgram(argv, face);
  return c.invoke(words);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--version")
    return runTool(words, commandsOf(lightCommands()), "");
  for (const CommandRow& row : lightCommands())
    if (!words.empty() && row.command->name == words[0])
      return runLight(row, {words.begin() + 1, words.end()}, argv);
  return startFullProgram(argv);
}
