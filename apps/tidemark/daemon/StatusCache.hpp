// What `tidemark status` keeps between runs: per agent the last status read and the entity tag
// that came with it, so the next run can ask the status site whether anything changed. One
// small JSON file per agent in the user's private cache folder (PrivateFolder: ~/.cache/tidemark,
// else $XDG_RUNTIME_DIR/tidemark), read capped (1 MiB) and only from regular files, replaced
// atomically (AtomicFile).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kit/models/Agent.hpp"
#include "kit/status/ServiceStatusJson.hpp"

namespace tidemark::cli {

class StatusCache {
 public:
  using Kept = ServiceStatusJson::Tagged;

  explicit StatusCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The first usable of $XDG_CACHE_HOME/tidemark (~/.cache/tidemark when that is not set or
  // not absolute) and $XDG_RUNTIME_DIR/tidemark; a cache without a folder when neither is.
  static StatusCache standard();

  const std::filesystem::path& folder() const { return folder_; }
  // The kept status of `agent`; absent when there is none or it cannot be read.
  std::optional<Kept> read(Agent agent) const;
  // Replaces the kept status atomically; the folder is made (private to the user) when missing.
  std::error_code write(Agent agent, const Kept& kept) const;

 private:
  std::filesystem::path fileOf(Agent agent) const;
  std::filesystem::path folder_;
};

}  // namespace tidemark::cli
