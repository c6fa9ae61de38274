#include "kit/support/HomeDirectory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tidemark::HomeDirectory {

namespace {

std::string fromUserDatabase() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

std::filesystem::path base(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && std::filesystem::path(value).is_absolute()) return value;
  return url() / fallback;
}

}  // namespace

// $HOME is the home as every Linux desktop program takes it (a user who points it elsewhere
// means it); the user database answers only when it is unset or empty.
std::string path() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') return env;
  std::string home = fromUserDatabase();
  if (!home.empty()) return home;
  return "/";
}

std::filesystem::path url() {
  return path();
}

std::filesystem::path configHome() {
  return base("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path dataHome() {
  return base("XDG_DATA_HOME", ".local/share");
}

std::string abbreviated(const std::string& folder, const std::filesystem::path& home) {
  std::string h = home.string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h.size() > 1 && folder == h) return "~";
  if (h.size() <= 1 || !folder.starts_with(h + "/")) return folder;
  std::string shortened = "~";
  shortened.append(folder, h.size());
  return shortened;
}

}  // namespace tidemark::HomeDirectory
