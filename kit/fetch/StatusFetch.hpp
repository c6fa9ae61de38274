// One agent's status page asked over HTTPS: StatusReader's request, sent on a session.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "kit/fetch/Session.hpp"
#include "kit/status/StatusReader.hpp"

namespace tidemark::StatusReader {

// Sends the request through `session` at once; the future gives the answer. One request, no
// retry.
std::future<Answer> fetch(Agent agent, const std::optional<std::string>& etag,
                          Http::Session& session, Date now);

}  // namespace tidemark::StatusReader
