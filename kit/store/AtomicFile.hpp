// Replacing a small document on disk atomically, for every document the kit writes
// (snapshot.json, status.json, the status cache): a reader in another process sees the complete
// old file or the complete new one, and a crash or power loss leaves one of the two. Any number
// of writers may replace one file at once, in one process or in several: each succeeds, and the
// last to finish wins.
//
// The new text goes into a nameless file in the target's folder (O_TMPFILE), locked, written
// and synced before it gets a name, ".<file name>.<random>", and is renamed over the target.
// A writer killed between the two leaves that name behind; every replace sweeps such names whose
// lock it can take (their writer is gone), and never a live writer's, which holds the lock from
// before the name exists. Where the file system has no nameless files, the temporary is made
// with its name, locked, and checked to be still there before it is written.
//
// Threading: any thread; nothing is shared between calls.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tidemark::AtomicFile {

// Replaces the file `url` by `text`, created with `mode` less the umask. The folder must exist.
// On any failure the old file survives and the error is returned.
[[nodiscard]] std::error_code replace(const std::filesystem::path& url, std::string_view text,
                                      mode_t mode = 0666);

// Removes the temporaries of `url` left by writers that were killed before their rename.
void removeAbandonedTemporaries(const std::filesystem::path& url);

}  // namespace tidemark::AtomicFile
