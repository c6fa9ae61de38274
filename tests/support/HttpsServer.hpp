// A real HTTPS server on 127.0.0.1 for the fetch tests. It makes its own certificate when it
// starts (valid for 127.0.0.1 and localhost, and its own authority, so a client trusts it by
// taking `caFile()` as its CA bundle), records every request exactly as it arrived (header
// order and letter case kept), answers per path, and counts the requests open at once.
//
// It speaks HTTP/1.1 over OpenSSL itself rather than through a library server: the library
// servers keep request headers sorted by name, and the tests check their order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

// One request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as written
  std::string body;

  // The path without the query.
  std::string path() const { return target.substr(0, target.find('?')); }
  // The first header called `name`, compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
};

// How the server answers one request.
struct ServerAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  // Hold the answer until this many requests have been open at once (at most `delay`, or 5 s when
  // no delay is given), so that a test can prove requests overlap without relying on timing.
  int holdUntilOpen = 0;
  // Send `body` again and again without end (a chunked answer) until the client goes away.
  bool endless = false;
};

class HttpsServer {
 public:
  using Handler = std::function<ServerAnswer(const ReceivedRequest&)>;

  // `names` are the certificate's subject alternative names.
  explicit HttpsServer(const std::string& names = "IP:127.0.0.1,DNS:localhost");
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:PORT", without a trailing "/".
  std::string baseUrl() const;
  int port() const { return port_; }
  // The server's certificate in PEM form, for SSL_CERT_FILE or a session's CA bundle.
  const std::filesystem::path& caFile() const { return caFile_; }

  // Answers requests for `path` (the query is ignored) with `answer`, or with what `handler`
  // makes of each request. Paths without an answer get 404.
  void answer(const std::string& path, ServerAnswer answer);
  void handle(const std::string& path, Handler handler);

  // Every request received so far, in the order they arrived.
  std::vector<ReceivedRequest> requests() const;
  // The largest number of requests that were open (received, not yet answered) at once.
  int mostOpenAtOnce() const;

  // An https address on 127.0.0.1 where nothing listens: connecting to it is refused.
  static std::string refusingUrl();

 private:
  void acceptLoop();
  void serve(int fd);
  bool stopped() const;
  ServerAnswer answerFor(const ReceivedRequest& request);

  TempDir dir_;
  std::filesystem::path caFile_;
  void* ssl_ = nullptr;  // SSL_CTX*
  int listenFd_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<ReceivedRequest> received_;
  std::vector<int> connections_;
  int open_ = 0;
  int mostOpen_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tidemark::testing
