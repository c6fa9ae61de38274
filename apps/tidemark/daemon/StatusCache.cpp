#include "apps/tidemark/daemon/StatusCache.hpp"

#include "kit/status/ServiceStatusJson.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/store/JsonWriter.hpp"
#include "kit/store/PrivateFolder.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::cli {

namespace {

StatusCache::Kept kept(Lenient::Fields& o) {
  return {.etag = o.text("etag"),
          .status = o.required(o.record("status", ServiceStatusJson::read))};
}

}  // namespace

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
  return Lenient::decode(*text, kept);
}

std::error_code StatusCache::write(Agent agent, const Kept& k) const {
  if (folder_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (auto prepared = PrivateFolder::prepare(folder_); !prepared)
    return std::make_error_code(std::errc::permission_denied);
  JsonWriter out;
  out.beginObject();
  if (k.etag) out.key("etag").string(*k.etag);
  out.key("status");
  ServiceStatusJson::write(k.status, out);
  out.endObject();
  return AtomicFile::replace(fileOf(agent), out.text(), 0600);
}

}  // namespace tidemark::cli
