// The only place where the snapshot document touches the disk: "snapshot.json" in a directory
// shared by the writer and the widget. A store holds no open file and no cached document; any
// number of stores for one location may exist at once, in one process or in several.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kit/models/Snapshot.hpp"

namespace tidemark {

class SnapshotStore {
 public:
  // The store in the shared container (AppGroup); absent when there is none.
  static std::optional<SnapshotStore> shared();
  // The store in `directory`, which need not exist yet.
  explicit SnapshotStore(const std::filesystem::path& directory);

  // Where the document lives: the directory joined with "snapshot.json".
  const std::filesystem::path& url() const { return url_; }

  // Writes the document atomically (AtomicFile): a reader in another process sees the complete old
  // document or the complete new one, and a crash or power loss leaves one of the two. Creates
  // missing directories. Writers at once, in any processes, all succeed. On any failure the old
  // document survives and the error is returned.
  [[nodiscard]] std::error_code write(const Snapshot& snapshot) const;

  // The stored snapshot, or nothing when the file is missing, unreadable, a link, no regular
  // file, larger than 16 MiB (FileTail::storedDocumentLimit) or not a document.
  std::optional<Snapshot> read() const;
  // The stored snapshot, or why there is none, as readFileExplained says it.
  std::expected<Snapshot, std::string> readExplained() const;
  // The snapshot document at any path, read the same way (but through a link).
  static std::optional<Snapshot> readFile(const std::filesystem::path& file);
  // The same, or why there is none: "cannot be read" or what is wrong with the document.
  static std::expected<Snapshot, std::string> readFileExplained(const std::filesystem::path& file);

 private:
  std::filesystem::path url_;
};

}  // namespace tidemark
