#include "tests/desktop/PageOpener.hpp"

#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {
namespace {

// The process's one handler folder, made on first use.
const TempDir& handlerFolder() {
  static const TempDir folder;
  static const bool made = [] {
    const auto opener = folder / "bin/opener";
    writeFile(opener,
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (folder / "opened").string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    writeFile(folder / "data/applications/opener.desktop",
              "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener.string() +
                  " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/file;\n");
    writeFile(folder / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=opener.desktop\n"
              "x-scheme-handler/file=opener.desktop\nimage/png=opener.desktop\n");
    for (auto [name, sub] : {std::pair{"XDG_DATA_HOME", "data"},
                             {"XDG_DATA_DIRS", "none"},
                             {"XDG_CONFIG_HOME", "config"},
                             {"XDG_CONFIG_DIRS", "none"}})
      setenv(name, (folder / sub).c_str(), 1);
    return true;
  }();
  (void)made;
  return folder;
}

}  // namespace

PageOpener::PageOpener() : opened_(handlerFolder() / "opened") {
  std::filesystem::remove(opened_);
}

std::vector<std::string> PageOpener::opened() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(opened_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool PageOpener::waitFor(size_t count) const {
  for (int i = 0; i < 500 && opened().size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return opened().size() >= count;
}

}  // namespace tidemark::testing
