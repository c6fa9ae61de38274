#include "kit/desktop/WindowDesk.hpp"

#include <algorithm>
#include <cstdlib>

#include "kit/desktop/HyprlandDesk.hpp"
#include "kit/desktop/SwayDesk.hpp"
#include "kit/desktop/X11Desk.hpp"

namespace tidemark {

std::optional<int64_t> WindowDesk::focusNearest(const std::vector<int64_t>& lineage) {
  std::vector<int64_t> owners = windowPIDs();
  for (int64_t pid : lineage)
    if (std::ranges::find(owners, pid) != owners.end()) {
      if (!focus(pid)) return std::nullopt;
      return pid;
    }
  return std::nullopt;
}

std::vector<std::unique_ptr<WindowDesk>> WindowDesk::ofThisSession() {
  std::vector<std::unique_ptr<WindowDesk>> desks;
  if (auto sway = SwayDesk::ofThisSession()) desks.push_back(std::move(sway));
  if (auto hyprland = HyprlandDesk::ofThisSession()) desks.push_back(std::move(hyprland));
  if (auto x11 = X11Desk::ofThisSession()) desks.push_back(std::move(x11));
  return desks;
}

}  // namespace tidemark
