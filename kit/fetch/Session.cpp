#include "kit/fetch/Session.hpp"

#include <curl/curl.h>
#include <libssh2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace tidemark::Http {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool fitsOneLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::filesystem::path> nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// libcurl starts libssh2 for its SCP and SFTP, which the session never speaks (https only), and
// libssh2 would start OpenSSL for them: loading its configuration and algorithms costs the
// daemon about 1.5 MB of memory that TLS (GnuTLS, the libcurl we build on) never uses. libssh2
// starts its cryptography only on its first start, so starting it first without keeps it off.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    libssh2_init(LIBSSH2_INIT_NO_CRYPTO);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// One request in flight: its easy handle and everything libcurl writes into while it runs.
struct Transfer {
  Request request;
  std::promise<Result> promise;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  Response response;
  bool tooLarge = false;  // the body went past the request's limit, and the transfer was ended
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
  }
};

// Keeps the body up to the request's limit; past it the transfer ends (any other count than
// the one given ends it as a write error).
size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string& body = transfer->response.body;
  if (size * count > transfer->request.bodyLimit - body.size()) {
    transfer->tooLarge = true;
    return 0;
  }
  body.append(data, size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A new status line starts a new answer (an interim 100 Continue, say): forget the last one's.
  if (line.starts_with("HTTP/")) {
    transfer->response.headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    transfer->response.headers.push_back({std::string(trimmed(line.substr(0, colon))),
                                          std::string(trimmed(line.substr(colon + 1)))});
  return line.size();
}

}  // namespace

Session::Options Session::Options::fromEnvironment() {
  Options options;
  options.caBundle = nonEmptyVariable("SSL_CERT_FILE");
  if (!options.caBundle) options.caBundle = nonEmptyVariable("CURL_CA_BUNDLE");
  return options;
}

// Debian's bundle of the system's certificates: update-ca-certificates writes every one of
// /etc/ssl/certs into it.
constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The one file of certificates a session trusts: its options' bundle, else the system's where
// there is one (else libcurl's default). One file and no folder: GnuTLS's libcurl reads a
// folder's every file for each connection (432 certificates in /etc/ssl/certs, about 30 ms of
// CPU), where the system's bundle holds each certificate once (bench/FetchBench.cpp).
std::optional<std::string> trustedBundle(const Session::Options& options) {
  if (options.caBundle) return options.caBundle->string();
  std::error_code error;
  if (std::filesystem::is_regular_file(systemBundle, error)) return std::string(systemBundle);
  return std::nullopt;
}

// The multi handle belongs to the worker thread alone; other threads only queue transfers and
// wake it.
struct Session::Impl {
  Options options;
  std::optional<std::string> bundle = trustedBundle(options);
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> queued;  // guarded by mutex
  std::atomic<bool> stopping = false;
  std::atomic<bool> closed = false;                // every transfer ends as cancelled
  std::vector<std::unique_ptr<Transfer>> running;  // worker thread only
  std::thread worker;

  explicit Impl(Options o) : options(std::move(o)) {
    initialiseCurlOnce();
    multi = curl_multi_init();
    worker = std::thread([this] { loop(); });
  }

  ~Impl() {
    stopping = true;
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
  }

  void enqueue(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      queued.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }

  void loop() {
    while (!stopping) {
      if (closed) cancelAll();
      startQueued();
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      finishDone();
      // Every new transfer, close and stop wakes the poll, and libcurl shortens the wait to its
      // own timers: with nothing running the thread sleeps (an idle daemon's session is idle
      // for minutes) instead of waking every second.
      curl_multi_poll(multi, nullptr, 0, stillRunning > 0 ? 1000 : 60000, nullptr);
    }
    cancelAll();
  }

  void startQueued() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(queued);
    }
    for (auto& transfer : batch) {
      if (auto problem = configure(*transfer)) {
        transfer->promise.set_value(std::unexpected(TransportError{*problem}));
        continue;
      }
      curl_multi_add_handle(multi, transfer->easy);
      running.push_back(std::move(transfer));
    }
  }

  // Sets up the easy handle of `t`; gives a description when the request cannot be sent.
  std::optional<std::string> configure(Transfer& t) {
    if (!isHttps(t.request.url)) return "not an https address: " + t.request.url;
    // A line break would end the header and start another one the caller never set.
    for (const auto& h : t.request.headers)
      if (!fitsOneLine(h.name) || !fitsOneLine(h.value) || h.name.empty() ||
          h.name.find(':') != std::string::npos)
        return "a header that does not fit one header line: " + h.name;
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return std::string("cannot start a transfer");
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (bundle) {
      curl_easy_setopt(e, CURLOPT_CAINFO, bundle->c_str());
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t.request.timeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, millis.count())));
    if (t.request.method != "GET")
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.request.method.c_str());
    if (!t.request.body.empty()) {
      // The transfer's request lives as long as the transfer: curl reads the body from it.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t.request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
    }
    // Exactly the headers set, in their order: drop libcurl's own "Accept".
    t.headerList = curl_slist_append(t.headerList, "Accept:");
    for (const auto& h : t.request.headers)
      t.headerList = curl_slist_append(t.headerList, (h.name + ": " + h.value).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    // An answer that says it is longer than the limit ends before its body comes.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.request.bodyLimit));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    return std::nullopt;
  }

  void finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, easy);
      auto it = std::ranges::find_if(running, [&](const auto& t) { return t->easy == easy; });
      if (it == running.end()) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      running.erase(it);
      complete(*t, code);
    }
  }

  static void complete(Transfer& t, CURLcode code) {
    if (code != CURLE_OK) {
      std::string text = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
      bool tooLarge = t.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
      t.promise.set_value(
          std::unexpected(TransportError{text, tooLarge, code == CURLE_OPERATION_TIMEDOUT}));
      return;
    }
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    t.promise.set_value(std::move(t.response));
  }

  void cancelAll() {
    for (auto& t : running) {
      curl_multi_remove_handle(multi, t->easy);
      t->promise.set_value(std::unexpected(TransportError{"cancelled"}));
    }
    running.clear();
    std::lock_guard lock(mutex);
    for (auto& t : queued) t->promise.set_value(std::unexpected(TransportError{"cancelled"}));
    queued.clear();
  }
};

Session::Session() : Session(Options::fromEnvironment()) {}
Session::Session(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Session::~Session() = default;

void Session::close() {
  impl_->closed = true;
  curl_multi_wakeup(impl_->multi);
}

std::future<Result> Session::send(Request request) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  auto future = transfer->promise.get_future();
  impl_->enqueue(std::move(transfer));
  return future;
}

}  // namespace tidemark::Http
