// The desktop's default handler for https pages, for a test: a fresh data and settings folder
// whose desktop entry takes x-scheme-handler/https and writes each address it is given to a
// file. GIO reads XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME and XDG_CONFIG_DIRS once per
// process, so the first value points them at one folder for the rest of the process; each
// value starts with nothing opened. Make it before anything asks GIO for an application.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tidemark::testing {

class PageOpener {
 public:
  PageOpener();
  // The addresses opened so far, in order.
  std::vector<std::string> opened() const;
  // Waits up to five seconds for `count` addresses.
  bool waitFor(size_t count) const;

 private:
  std::filesystem::path opened_;
};

}  // namespace tidemark::testing
