// The kit's HTTPS client: a session that runs several requests at once on one libcurl multi
// handle without blocking the caller per request.
//
// Every request is verified TLS (certificate and host name), follows no redirect (so an
// Authorization header or a cookie never travels to another host), keeps no local cache and
// gives up after its time-out. Only https addresses are sent at all.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "kit/http/Http.hpp"

namespace tidemark::Http {

// Runs requests concurrently on one background thread. `send` returns at once; the future is
// ready when the answer is complete. Requests still open when the session goes away end as
// cancelled. A session may be shared by several threads.
class Session {
 public:
  struct Options {
    // The trusted certificates, the only ones; when absent, the system's bundle
    // (/etc/ssl/certs/ca-certificates.crt) where there is one, else libcurl's default.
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

}  // namespace tidemark::Http
