#include "apps/tidemark-widget/EntryOptions.hpp"

#include <iostream>
#include <string>

#include "kit/store/SnapshotStore.hpp"
#include "kit/support/ISODate.hpp"
#include "widget/SystemAppearance.hpp"

namespace tidemark::cli {

namespace {

std::optional<Snapshot> readSnapshot(const Args& args) {
  if (auto file = args.value("--file")) return SnapshotStore::readFile(*file);
  if (auto dir = args.value("--dir")) return SnapshotStore(*dir).read();
  auto store = SnapshotStore::shared();
  return store ? store->read() : std::nullopt;
}

}  // namespace

std::vector<Option> entryOptions() {
  return {
      {"--family", "F", "the widget size: small, medium (the default) or large"},
      {"--theme", "T", "system (the default), dark or light"},
      {"--window", "ID", "show this window (agent|title, e.g. claude|5h); repeat for more; none: all"},
      {"--hide-active", "", "do not list active conversations (large size)"},
      {"--now", "DATE", "the entry's instant, ISO 8601 (default: now)"},
      {"--dir", "DIR", "read the snapshot from DIR instead of the shared container"},
      {"--file", "FILE", "read this snapshot document"},
  };
}

std::optional<EntryRequest> entryRequest(const Args& args) {
  const std::string name = programName();
  EntryRequest request;
  if (auto family = args.value("--family")) {
    auto parsed = widget::familyFromName(*family);
    if (!parsed) {
      usageError(name + ": --family takes small, medium or large, not " + *family);
      return std::nullopt;
    }
    request.family = *parsed;
  }
  widget::SnapshotEntry& entry = request.entry;
  const std::string theme = args.value("--theme").value_or("system");
  if (theme == "dark") entry.scheme = ui::ColorScheme::dark;
  else if (theme == "light") entry.scheme = ui::ColorScheme::light;
  else if (theme != "system") {
    usageError(name + ": --theme takes system, dark or light, not " + theme);
    return std::nullopt;
  }
  // The system's appearance matters only when the theme follows it.
  entry.systemIsDark = !entry.scheme && widget::SystemAppearance::isDark();
  entry.date = currentDate();
  if (auto now = args.value("--now")) {
    auto date = ISODate::parse(*now);
    if (!date) {
      usageError(name + ": --now takes an ISO 8601 date-time such as 2026-12-20T11:09:36Z, not " + *now);
      return std::nullopt;
    }
    entry.date = *date;
  }
  if (args.has("--dir") && args.has("--file")) {
    usageError(name + ": give --dir or --file, not both");
    return std::nullopt;
  }
  for (const std::string& id : args.values("--window")) entry.selection.windowIDs.insert(id);
  entry.selection.showsActive = !args.has("--hide-active");
  entry.snapshot = readSnapshot(args);
  if (!entry.snapshot) std::cerr << name << ": no snapshot; drawing the empty state\n";
  return request;
}

}  // namespace tidemark::cli
