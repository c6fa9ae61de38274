// The options that say which entry to draw and how, shared by render and dump.
#pragma once

#include <optional>
#include <vector>

#include "apps/tidemark/Cli.hpp"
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
// usage explains why on standard error and gives nothing. An entry without a snapshot (the
// widget's empty state) comes with a note on standard error.
std::optional<EntryRequest> entryRequest(const Args& args);

}  // namespace tidemark::cli
