// One timeline entry: what the widget shows at one instant. A plain value; the timeline
// provider makes entries, the views only read them.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "kit/models/Snapshot.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"
#include "kit/support/Text.hpp"
#include "ui/Color.hpp"

namespace tidemark::widget {

struct SnapshotEntry {
  // Which windows to show and whether active conversations may be listed.
  struct Selection {
    std::set<std::string> windowIDs;  // ids (UsageLimit::id) chosen; empty means every window
    bool showsActive = true;

    // No window chosen, active conversations shown.
    static Selection all() { return {}; }
    // True for every window when none is chosen, else for the chosen ones; ids compare without
    // regard to case.
    bool keeps(const UsageLimit& limit) const {
      return windowIDs.empty() ||
             std::ranges::any_of(windowIDs, [id = limit.id()](const std::string& chosen) {
               return Text::equalIgnoringCase(chosen, id);
             });
    }
    bool operator==(const Selection&) const = default;
  };

  Date date;                              // when to show it; the "now" the views judge time by
  std::optional<Snapshot> snapshot;       // absent when no document could be read
  std::optional<ui::ColorScheme> scheme;  // forced by the configuration; absent: follow the system
  bool systemIsDark = false;              // the system appearance when the entry was made
  Selection selection;
  bool companionRuns = false;  // without a snapshot: whether `tidemark daemon` runs

  bool operator==(const SnapshotEntry&) const = default;
};

}  // namespace tidemark::widget
