#include "kit/companion/AccountHome.hpp"

#include <algorithm>
#include <cstdlib>

namespace tidemark {

namespace fs = std::filesystem;

namespace {

// Normal and without a trailing "/", so that one folder is one value.
fs::path plain(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

fs::path resolved(const fs::path& folder, const fs::path& home) {
  const std::string& text = folder.native();
  if (text == "~") return plain(home);
  if (text.starts_with("~/")) return plain(home / text.substr(2));
  return plain(folder);
}

}  // namespace

bool canHaveSeveralHomes(Agent agent) {
  return !info(agent).folderVariable.empty();
}

std::vector<AccountHome> accountHomes(Agent agent, const std::vector<AccountHome>& configured,
                                      const fs::path& home) {
  std::vector<AccountHome> homes;
  auto add = [&homes](AccountHome h) {
    bool known = std::any_of(homes.begin(), homes.end(),
                             [&h](const AccountHome& o) { return o.folder == h.folder; });
    if (!known) homes.push_back(std::move(h));
  };
  for (const AccountHome& h : configured)
    if (h.agent == agent) add({agent, resolved(h.folder, home), h.label});
  if (!homes.empty()) return homes;

  fs::path usual = plain(home / info(agent).folderName);
  std::optional<fs::path> moved;
  if (std::string_view variable = info(agent).folderVariable; !variable.empty())
    if (const char* value = std::getenv(std::string(variable).c_str()); value && value[0] == '/')
      moved = plain(value);
  std::error_code ec;
  if (!moved || fs::exists(usual, ec)) add({agent, usual, std::nullopt});
  if (moved) add({agent, *moved, std::nullopt});
  return homes;
}

std::string shownFolder(const fs::path& folder, const fs::path& home) {
  fs::path inside = plain(folder).lexically_relative(plain(home));
  if (!inside.empty() && *inside.begin() != ".." && inside != ".") return "~/" + inside.string();
  return folder.string();
}

}  // namespace tidemark
