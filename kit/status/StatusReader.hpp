// Fetches one agent's status feed (a status-page summary, or Google's incident list) over HTTPS
// and makes a service status of it. It sends the entity tag of the last good answer, so a page
// that has not changed comes back as `Unchanged` without a new status; failures come back as a
// small problem. No state: the host keeps the last tag per agent and passes it back.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "kit/http/Http.hpp"
#include "kit/models/Agent.hpp"
#include "kit/status/ServiceStatus.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::StatusReader {

// No answer at all; `error` is the transport's own description. `timedOut`: the page did not
// answer within the request's 10 seconds.
struct Offline {
  std::string error;
  bool timedOut = false;
  bool operator==(const Offline&) const = default;
};
// An answer outside 200 to 299 other than 304; `status` is 0 when it was not HTTP.
struct BadResponse {
  int status = 0;
  bool operator==(const BadResponse&) const = default;
};
// A good answer whose body is not a status summary.
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
using Problem = std::variant<Offline, BadResponse, Unreadable>;

// "offline", "no answer within 10 s", "no answer (429)", "unexpected answer". The transport's
// error is not part of it.
std::string description(const Problem& problem);

// A new summary and the entity tag that came with it.
struct Read {
  ServiceStatus status;
  std::optional<std::string> etag;
  bool operator==(const Read&) const = default;
};
struct Failed {
  Problem problem;
  bool operator==(const Failed&) const = default;
};
// The page has not changed since the entity tag that was sent.
struct Unchanged {
  bool operator==(const Unchanged&) const = default;
};
using Answer = std::variant<Read, Failed, Unchanged>;

// GET of the agent's status feed (its status site, a setting, + its feed's path: a Statuspage
// site's "api/v2/summary.json", Google's "incidents.json"),
// with "User-Agent", and "If-None-Match" only when a tag is given; 10-second time-out.
Http::Request request(Agent agent, const std::optional<std::string>& etag);

// What an answer to `request` means, summarised at `now`.
Answer answer(Agent agent, const Http::Result& result, Date now);

}  // namespace tidemark::StatusReader
