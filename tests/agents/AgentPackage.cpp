#include "tests/agents/AgentPackage.hpp"

#include <cstdlib>
#include <string_view>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

namespace {

bool latestWanted() {
  const char* latest = std::getenv("TIDEMARK_AGENTS_LATEST");
  return latest != nullptr && std::string_view(latest) == "1";
}

std::string withoutTrailingNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::filesystem::path installScript() {
  return sourceDir() / "tests/agents/install";
}

}  // namespace

std::string agentVersion(const std::string& package) {
  if (latestWanted()) {
    return withoutTrailingNewline(run({"/usr/bin/env", "npm", "view", package, "version"}).out);
  }
  std::string pinned = readFile(sourceDir() / "tests/agents/versions");
  std::string prefix = package + " ";
  for (std::size_t at = 0; at < pinned.size();) {
    std::size_t end = pinned.find('\n', at);
    if (end == std::string::npos) end = pinned.size();
    std::string_view line(pinned.data() + at, end - at);
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    at = end + 1;
  }
  return {};
}

std::expected<std::filesystem::path, std::string> agentCommand(const std::string& package,
                                                               const std::string& command) {
  // run() takes the program by its path.
  std::vector<std::string> argv = {"/bin/sh", installScript().string(), package};
  if (latestWanted()) argv.push_back("latest");
  RunResult installed = run(argv);
  if (installed.status != 0) {
    return std::unexpected("npm could not install " + package + ": " + installed.err);
  }
  std::filesystem::path path =
      std::filesystem::path(withoutTrailingNewline(installed.out)) / command;
  if (!std::filesystem::exists(path)) {
    return std::unexpected(package + " has no command " + command + " at " + path.string());
  }
  return path;
}

}  // namespace tidemark::testing
