// Reading the end of a zstd-compressed text file (a Codex rollout that lay idle long enough to be
// compressed, "rollout-….jsonl.zst") under the same size limit as a plain file's tail. The file
// is decompressed as a stream from its start (zstd cannot seek to an end); only the last bytes
// of the text are kept, so never more than the limit is held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tidemark::CompressedTail {

// The text of the last `bytes` bytes of the decompressed content of the zstd file at `path`,
// cut as FileTail::read cuts a plain file's tail (FileTail::cutText). One or more frames, and
// skippable frames between them, are read; a last frame cut short (a file still being written)
// gives the text decompressed up to there. Absent when the file cannot be opened or read, is no
// regular file, is not zstd data or is damaged, or when the text is not valid UTF-8.
std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace tidemark::CompressedTail
