// The stream that `tidemark read --json --follow` sends to the daemon of another machine over
// SSH: one line per reading in the snapshot document's compact form, whenever the reading
// changes, and between them, at least once a minute, the keep-alive line {"alive":true}.
// What leaves the machine holds no secret (the document never carries tokens) and no e-mail
// or name of the account unless the user allows identities.
//
// Plain functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "kit/models/Snapshot.hpp"

namespace tidemark::RemoteStream {

inline constexpr std::string_view keepAlive = R"({"alive":true})";
inline constexpr std::chrono::seconds keepAliveInterval{60};
// The longest line a receiver takes: far above any real reading, so a line beyond it is garbage
// (or a remote gone wrong) and is never held whole in memory.
inline constexpr std::size_t longestLine = 4 * 1024 * 1024;

// `snapshot` as it may leave the machine: without e-mails and names unless `identities`, and
// without the hosts this machine follows itself.
Snapshot shared(Snapshot snapshot, bool identities);

// One line, without its line feed, as the stream's text.
std::string line(const Snapshot& snapshot);

// What a received line (without its line feed) is.
struct Alive {};
struct Unreadable {
  std::string why;  // what the document's reader said
};
using Received = std::variant<Snapshot, Alive, Unreadable>;
Received decode(std::string_view line);

}  // namespace tidemark::RemoteStream
