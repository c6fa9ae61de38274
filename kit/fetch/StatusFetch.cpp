#include "kit/fetch/StatusFetch.hpp"

namespace tidemark::StatusReader {

std::future<Answer> fetch(Agent agent, const std::optional<std::string>& etag,
                          Http::Session& session, Date now) {
  // The request is on its way now; the answer is made when the caller asks for it.
  auto sent = session.send(request(agent, etag));
  return std::async(std::launch::deferred, [agent, now, sent = std::move(sent)]() mutable {
    return answer(agent, sent.get(), now);
  });
}

}  // namespace tidemark::StatusReader
