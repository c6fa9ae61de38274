#include "apps/tidemark/daemon/StatusCache.hpp"

#include "kit/status/ServiceStatusJson.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/store/PrivateFolder.hpp"
#include "kit/support/FileTail.hpp"

namespace tidemark::cli {

StatusCache StatusCache::standard() {
  return StatusCache(PrivateFolder::first(PrivateFolder::cacheFirst()).value_or(""));
}

std::filesystem::path StatusCache::fileOf(Agent agent) const {
  return folder_ / ("status-" + std::string(rawValue(agent)) + ".json");
}

std::optional<StatusCache::Kept> StatusCache::read(Agent agent) const {
  if (folder_.empty()) return std::nullopt;
  std::optional<std::string> text =
      FileTail::readWhole(fileOf(agent), FileTail::smallDocumentLimit);
  if (!text) return std::nullopt;
  return ServiceStatusJson::decodeTagged(*text);
}

std::error_code StatusCache::write(Agent agent, const Kept& k) const {
  if (folder_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (auto prepared = PrivateFolder::prepare(folder_); !prepared)
    return std::make_error_code(std::errc::permission_denied);
  return AtomicFile::replace(fileOf(agent), ServiceStatusJson::encode(k), 0600);
}

}  // namespace tidemark::cli
