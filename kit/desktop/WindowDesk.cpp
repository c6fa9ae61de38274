#include "kit/desktop/WindowDesk.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "kit/desktop/EwmhDesk.hpp"
#include "kit/desktop/HyprlandDesk.hpp"
#include "kit/desktop/SwayDesk.hpp"

namespace tidemark {

bool WindowDesk::focusNamed(int64_t, const std::vector<std::string>&) {
  return false;
}

std::optional<int64_t> WindowDesk::focusNearest(const std::vector<int64_t>& lineage,
                                                const std::vector<std::string>& names) {
  std::vector<int64_t> owners = windowPIDs();
  for (int64_t pid : lineage) {
    const auto windows = std::ranges::count(owners, pid);
    if (windows == 0) continue;
    if (!(windows == 1 ? focus(pid) : focusNamed(pid, names))) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

std::optional<size_t> WindowDesk::toldBy(const std::vector<std::string>& titles,
                                         const std::vector<std::string>& names) {
  const auto lower = [](std::string_view text) {
    std::string l(text);
    std::ranges::transform(l, l.begin(), [](unsigned char c) { return std::tolower(c); });
    return l;
  };
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::optional<size_t> told;
    int holding = 0;
    for (size_t i = 0; i < titles.size(); ++i)
      if (lower(titles[i]).find(lower(name)) != std::string::npos) told = i, ++holding;
    if (holding == 1) return told;
  }
  return std::nullopt;
}

std::vector<std::unique_ptr<WindowDesk>> WindowDesk::ofThisSession() {
  std::vector<std::unique_ptr<WindowDesk>> desks;
  if (auto sway = SwayDesk::ofThisSession()) desks.push_back(std::move(sway));
  if (auto hyprland = HyprlandDesk::ofThisSession()) desks.push_back(std::move(hyprland));
  if (auto x11 = EwmhDesk::ofThisSession()) desks.push_back(std::move(x11));
  return desks;
}

}  // namespace tidemark
