// The kit's HTTPS exchanges as values: a request, its answer or a transport failure. They are
// sent by Http::Session (kit/fetch/Session.hpp), the one part of the kit that loads libcurl, so
// that programs that never fetch can make and read these values without paying for it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::Http {

// The "User-Agent" of every request: the kit's name and the platform it runs on.
inline constexpr std::string_view userAgent = "Tidemark (Linux)";

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

// The most an answer's body may hold unless a request says otherwise: a thousand times a real
// account or status answer.
inline constexpr size_t answerLimit = 4 << 20;

// One request. Headers are sent in the order set; libcurl adds only "Host", and a body's
// "Content-Length" after them.
struct Request {
  std::string url;  // an https address
  std::string method = "GET";
  std::vector<Header> headers;
  std::string body;  // sent as it is with a POST; empty: none
  std::chrono::duration<double> timeout = std::chrono::seconds(10);  // the whole exchange
  size_t bodyLimit = answerLimit;  // a longer answer is cut off as a TransportError (tooLarge)

  bool operator==(const Request&) const = default;
  // The value of the first header called `name` (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// An answer as it arrived: a 304 or a 302 reaches the caller unchanged.
struct Response {
  int status = 0;               // the HTTP status code
  std::vector<Header> headers;  // in the order received, names as the server wrote them
  std::string body;

  bool operator==(const Response&) const = default;
  // The value of the first header called `name` (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// No answer at all: no network, a refused connection, a failed TLS check, the time-out, a
// cancelled request, an answer longer than the request's limit. `description` is libcurl's own
// text.
struct TransportError {
  std::string description;
  bool tooLarge = false;  // the answer was cut off at the request's body limit
  bool timedOut = false;  // no whole answer within the request's time-out

  bool operator==(const TransportError&) const = default;
};

using Result = std::expected<Response, TransportError>;

// Whether `url` starts with "https://" (letter case ignored) and names a host.
bool isHttps(std::string_view url);

}  // namespace tidemark::Http
