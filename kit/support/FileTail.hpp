// Reading the end of a large, growing text file (a transcript or rollout) without reading the
// rest of it, and a file's modification date.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/support/Date.hpp"

namespace tidemark::FileTail {

// Whether a read goes through a symbolic link. The files of the state folder are read with
// `refuse` (O_NOFOLLOW), as they are written: a link there is nobody's document.
enum class Links { follow, refuse };

// The text of the last `bytes` bytes of the file at `path`, found with one seek. When the file
// is longer than `bytes` the read is cut (see `cutText`). A file of at most `bytes` bytes comes
// back whole. Absent when the file cannot be opened or read, is no regular file (a FIFO or a
// device could block or never end), or when the text is not valid UTF-8.
std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t bytes,
                                Links links = Links::follow);

// The text of a tail: when `cut` from a longer text, the rest of a character the cut split is
// dropped, then everything up to and including the first line feed (that line is partial); a
// cut text without a line feed comes back whole. Absent when what is left is not valid UTF-8.
std::optional<std::string> cutText(std::string bytes, bool cut);

// What a whole document read by readWhole can sensibly be: a thousand times a real one.
inline constexpr std::uint64_t smallDocumentLimit = 1 << 20;  // sign-ins, usage files: 1 MiB
inline constexpr std::uint64_t storedDocumentLimit = 16
                                                     << 20;  // snapshot.json, status.json: 16 MiB

// The whole content of a regular file of at most `limit` bytes. Absent when it cannot be opened
// or read, is no regular file (a FIFO or device could block or never end), holds more than
// `limit` bytes (also a file that says it is empty and reads without end, such as
// /proc/self/pagemap, or one that grows past the limit while it is read), or when memory for it
// runs out. Never more than `limit` + 1 bytes are read.
std::optional<std::string> readWhole(const std::filesystem::path& path, std::uint64_t limit,
                                     Links links = Links::follow);

// The file's content-modification date; absent on any error (missing file, no permission).
std::optional<Date> modificationDate(const std::filesystem::path& path);

// The entries of `folder` whose names start with `prefix` and end with `suffix`, the greatest
// name first: newest first where names begin with their date. None when it cannot be listed.
std::vector<std::filesystem::path> namesDescending(const std::filesystem::path& folder,
                                                   std::string_view prefix,
                                                   std::string_view suffix);

}  // namespace tidemark::FileTail
