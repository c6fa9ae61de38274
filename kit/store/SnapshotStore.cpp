#include "kit/store/SnapshotStore.hpp"

#include "kit/store/AppGroup.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/FileTail.hpp"

namespace tidemark {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& file,
                                     FileTail::Links links = FileTail::Links::follow) {
  return FileTail::readWhole(file, FileTail::storedDocumentLimit, links);
}

std::expected<Snapshot, std::string> explained(const std::optional<std::string>& text) {
  if (!text) return std::unexpected("cannot be read");
  auto snapshot = SnapshotJson::decodeExplained(*text);
  if (!snapshot) return std::unexpected("is not a snapshot document: " + snapshot.error());
  return snapshot;
}

}  // namespace

std::optional<SnapshotStore> SnapshotStore::shared() {
  auto container = AppGroup::container();
  if (!container) return std::nullopt;
  return SnapshotStore(*container);
}

SnapshotStore::SnapshotStore(const fs::path& directory) : url_(directory / "snapshot.json") {}

std::error_code SnapshotStore::write(const Snapshot& snapshot) const {
  std::error_code error;
  fs::create_directories(url_.parent_path(), error);
  if (error) return error;
  auto encoded = SnapshotJson::encode(snapshot);
  if (encoded.error) return encoded.error;
  return AtomicFile::replace(url_, encoded.text);
}

std::optional<Snapshot> SnapshotStore::read() const {
  auto text = readWhole(url_, FileTail::Links::refuse);
  if (!text) return std::nullopt;
  return SnapshotJson::decode(*text);
}

std::optional<Snapshot> SnapshotStore::readFile(const fs::path& file) {
  auto text = readWhole(file);
  if (!text) return std::nullopt;
  return SnapshotJson::decode(*text);
}

std::expected<Snapshot, std::string> SnapshotStore::readExplained() const {
  return explained(readWhole(url_, FileTail::Links::refuse));
}

std::expected<Snapshot, std::string> SnapshotStore::readFileExplained(const fs::path& file) {
  return explained(readWhole(file));
}

}  // namespace tidemark
