#include "apps/cli/HelperProgram.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/cli/Cli.hpp"

namespace tidemark::cli {

std::filesystem::path helperProgramOf(const std::filesystem::path& executable,
                                      std::string_view name) {
  auto folder = executable.parent_path();
  auto installed = folder.parent_path() / "libexec" / "tidemark" / name;
  if (access(installed.c_str(), X_OK) == 0) return installed;
  return folder / name;
}

std::filesystem::path helperProgram(std::string_view name) {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc the name alone is tried, which execv looks up in the working folder.
  if (error) return std::filesystem::path(name);
  return helperProgramOf(self, name);
}

int execHelper(std::string_view name, const std::vector<std::string>& words, std::string_view who) {
  std::string program = helperProgram(name).string();
  std::vector<std::string> copies = words;
  std::vector<char*> argv = {program.data()};
  for (std::string& w : copies) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return fail(std::string(who) + ": cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace tidemark::cli
