// What the commands that print or write a snapshot share.
#pragma once

#include <optional>
#include <ostream>

#include "apps/cli/Cli.hpp"
#include "apps/tidemark/front/Table.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/store/SnapshotStore.hpp"

namespace tidemark::cli {

// The store of `--dir DIR`, else the shared container; explains on standard error when there
// is none or its folder may not be used (usableStateFolder).
std::optional<SnapshotStore> storeFor(const Args& args);

// Quota windows as a table (agent, window, used, time left, reset), judged against `now`; the
// percentages coloured by level when the style allows.
void printLimits(const std::vector<UsageLimit>& limits, Date now, std::ostream& out,
                 const TableStyle& style);

// The snapshot as two tables, windows and conversations, judged against `now`.
void printSnapshot(const Snapshot& snapshot, Date now, std::ostream& out, const TableStyle& style);

// The snapshot in the document's own JSON form.
void printSnapshotJson(const Snapshot& snapshot, std::ostream& out);

}  // namespace tidemark::cli
