// status.json: the latest status page summaries, written by the daemon beside snapshot.json and
// read by `tidemark status --cached`, the panel outputs and the tray. One compact object:
//
//   {"written":"2026-12-21T12:00:00Z","statuses":[{"agent":"claude","status":{…}},…]}
//
// each status in ServiceStatusJson's form, agents in their order, only agents that have a
// summary. Reading is strict like the snapshot's: a missing key, a wrong type, an unknown or
// repeated agent or a bad date refuses the whole document.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/models/Agent.hpp"
#include "kit/status/ServiceStatus.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

struct StatusDocument {
  Date written;                             // when the daemon wrote the document
  std::map<Agent, ServiceStatus> statuses;  // the latest summary of each agent that has one

  // The document's name in the state folder.
  static constexpr std::string_view fileName = "status.json";

  // The document's text; absent when a date has no document form (outside the years 0-9999).
  std::optional<std::string> encode() const;
  static std::optional<StatusDocument> decode(std::string_view text);

  // Replaces `folder`/status.json atomically (the snapshot's way); creates a missing folder.
  [[nodiscard]] std::error_code write(const std::filesystem::path& folder) const;
  // The document in `folder`; absent when missing, unreadable or not a document.
  static std::optional<StatusDocument> read(const std::filesystem::path& folder);

  bool operator==(const StatusDocument&) const = default;
};

}  // namespace tidemark
