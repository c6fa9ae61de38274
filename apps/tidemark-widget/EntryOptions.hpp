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

// --family, --theme, --window, --hide-active, --now, --dir and --file.
std::vector<Option> entryOptions();

// The entry the options ask for; on bad usage explains why on standard error and gives nothing.
// A snapshot that cannot be read makes an entry without one (the widget's empty state), with a
// note on standard error.
std::optional<EntryRequest> entryRequest(const Args& args);

}  // namespace tidemark::cli
