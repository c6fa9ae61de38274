// The kit's HTTPS client: a request, its answer or a transport failure, and a session that runs
// several requests at once on one libcurl multi handle without blocking the caller per request.
//
// Every request is verified TLS (certificate and host name), follows no redirect (so an
// Authorization header or a cookie never travels to another host), keeps no local cache and
// gives up after its time-out. Only https addresses are sent at all.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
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

// One request. Headers are sent in the order set; libcurl adds only "Host".
struct Request {
  std::string url;  // an https address
  std::string method = "GET";
  std::vector<Header> headers;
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

  bool operator==(const TransportError&) const = default;
};

using Result = std::expected<Response, TransportError>;

// Runs requests concurrently on one background thread. `send` returns at once; the future is
// ready when the answer is complete. Requests still open when the session goes away end as
// cancelled. A session may be shared by several threads.
class Session {
 public:
  struct Options {
    // The trusted certificates; libcurl's default bundle when absent.
    std::optional<std::filesystem::path> caBundle;

    // SSL_CERT_FILE, else CURL_CA_BUNDLE, when set and not empty.
    static Options fromEnvironment();
  };

  Session();
  explicit Session(Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] std::future<Result> send(Request request);
  // Ends every open request as cancelled at once, and every later one as soon as it is sent:
  // for a program told to stop (a SIGTERM) while answers are on their way.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `url` starts with "https://" (letter case ignored) and names a host.
bool isHttps(std::string_view url);

}  // namespace tidemark::Http
