// tidemark-full: the kit's whole command line. It reads this machine's coding agents, fetches
// their accounts and status pages, and writes and shows the snapshot document that the widget
// draws. People run it as `tidemark`, whose lean front (front/main.cpp) runs the light commands
// itself and starts this program for everything else; register every command here.
#include <string>
#include <vector>

#include "apps/tidemark/Commands.hpp"
#include "kit/models/Format.hpp"
#include "kit/store/AtomicFile.hpp"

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

// Keeps the clock face of the user's locale in `file` for the front, which shows clock times
// without ICU; a face that cannot be made or written costs the front's speed only.
void keepClockFace(const std::string& file) {
  if (tidemark::ClockFace::localeIsPOSIX()) return;
  auto face = tidemark::Format::clockFace();
  auto document = face ? face->encoded(tidemark::ClockFace::localeKey()) : std::nullopt;
  if (document) (void)tidemark::AtomicFile::replace(file, *document, 0644);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // The front's request, ahead of the command it hands over (see front/main.cpp).
  if (words.size() >= 2 && words[0] == "--clock-face") {
    keepClockFace(words[1]);
    words.erase(words.begin(), words.begin() + 2);
  }
  return tidemark::cli::runTool(words, commands(),
                                "How much of each coding agent's quota is used, when it starts over, and what is\n"
                                "running right now.");
}
