#include "kit/status/StatusReader.hpp"

#include "kit/http/BaseAddress.hpp"
#include "kit/status/GoogleCloudStatus.hpp"
#include "kit/status/StatusPage.hpp"

namespace tidemark::StatusReader {

std::string description(const Problem& problem) {
  struct Describe {
    std::string operator()(const Offline& o) const {
      return o.timedOut ? "no answer within 10 s" : "offline";
    }
    std::string operator()(const BadResponse& b) const {
      return "no answer (" + std::to_string(b.status) + ")";
    }
    std::string operator()(const Unreadable&) const { return "unexpected answer"; }
  };
  return std::visit(Describe{}, problem);
}

Http::Request request(Agent agent, const std::optional<std::string>& etag) {
  Http::Request r;
  r.url = joined(statusBase(agent).value(), info(agent).statusFeedPath);
  r.headers.push_back({"User-Agent", std::string(Http::userAgent)});
  if (etag) r.headers.push_back({"If-None-Match", *etag});
  return r;
}

Answer answer(Agent agent, const Http::Result& result, Date now) {
  // An answer past the size limit is no status page.
  if (!result && result.error().tooLarge) return Failed{Unreadable{}};
  if (!result) return Failed{Offline{result.error().description, result.error().timedOut}};
  int status = result->status;
  if (status == 304) return Unchanged{};
  if (status < 200 || status > 299) return Failed{BadResponse{status}};
  const AgentInfo& entry = info(agent);
  auto summary = entry.statusFeedKind == StatusFeed::googleCloud
                     ? GoogleCloudStatus::summary(result->body, entry.statusComponents, now)
                     : StatusPage::summary(result->body, entry.statusComponents, now);
  if (!summary) return Failed{Unreadable{}};
  return Read{std::move(*summary), result->header("ETag")};
}

}  // namespace tidemark::StatusReader
