// The options that say which entry to draw and how, shared by render and dump.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "apps/cli/Cli.hpp"
#include "widget/Layouts.hpp"
#include "widget/SnapshotEntry.hpp"

namespace tidemark::cli {

// One entry made from a snapshot, at a size.
struct EntryRequest {
  widget::SnapshotEntry entry;
  widget::WidgetFamily family = widget::WidgetFamily::medium;
};

// --family, the configuration (--theme, --window, --hide-active), the provider's request
// (--request, --preview, --entry), --now, --dir and --file.
std::vector<Option> entryOptions();

// The entry the options ask for, from the timeline provider as the desktop host asks it (a
// timeline's entry by default), or made from a document given by --file. --now moves the
// entry to that instant (a later timeline entry keeps its distance from the first). On bad
// usage, or a --file that cannot be read, explains why on standard error and gives the exit
// status. An entry without a snapshot (the widget's empty state, also for a damaged document)
// comes with a note on standard error.
std::expected<EntryRequest, int> entryRequest(const Args& args);

}  // namespace tidemark::cli
