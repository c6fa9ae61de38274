// tidemark-full: the kit's whole command line. It reads this machine's coding agents, fetches
// their accounts and status pages, and writes and shows the snapshot document that the widget
// draws. People run it as `tidemark`, whose lean front (front/main.cpp) runs the light commands
// itself and starts this program for everything else. It runs every row of the command table
// (Commands.hpp).
#include <string>
#include <vector>

#include "apps/tidemark/Commands.hpp"
#include "kit/models/FormatICU.hpp"
#include "kit/store/AtomicFile.hpp"

namespace {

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
  using namespace tidemark::cli;
  return runTool(words, commandsOf(commandTable<Image::full>()),
                 "How much of each coding agent's quota is used, when it starts over, and what is\n"
                 "running right now.");
}
