#include "apps/cli/HelperProgram.hpp"

#include <unistd.h>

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

}  // namespace tidemark::cli
