#include "apps/tidemark/StatusCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/status/ServiceStatusJson.hpp"
#include "kit/store/HomeDirectory.hpp"
#include "kit/store/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::cli {

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

StatusCache::Kept kept(Lenient::Fields& o) {
  return {.etag = o.text("etag"),
          .status = o.required(o.record("status", ServiceStatusJson::read))};
}

}  // namespace

StatusCache StatusCache::standard() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg == '/') return StatusCache(std::filesystem::path(xdg) / "tidemark");
  return StatusCache(HomeDirectory::url() / ".cache" / "tidemark");
}

std::filesystem::path StatusCache::fileOf(Agent agent) const {
  return folder_ / ("status-" + std::string(rawValue(agent)) + ".json");
}

std::optional<StatusCache::Kept> StatusCache::read(Agent agent) const {
  std::ifstream in(fileOf(agent), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return Lenient::decode(text.str(), kept);
}

std::error_code StatusCache::write(Agent agent, const Kept& k) const {
  std::error_code error;
  std::filesystem::create_directories(folder_.parent_path(), error);
  if (error) return error;
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  JsonWriter out;
  out.beginObject();
  if (k.etag) out.key("etag").string(*k.etag);
  out.key("status");
  ServiceStatusJson::write(k.status, out);
  out.endObject();
  const std::string& text = out.text();

  std::string temporary =
      (folder_ / ("." + fileOf(agent).filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) return lastError();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = lastError();
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && !error) error = lastError();
  if (!error && rename(temporary.c_str(), fileOf(agent).c_str()) != 0) error = lastError();
  if (error) unlink(temporary.c_str());
  return error;
}

}  // namespace tidemark::cli
