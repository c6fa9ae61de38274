#include "tests/support/HttpsServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace tidemark::testing {

namespace {

bool sameName(const std::string& a, const std::string& b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for `names` that is also its own authority.
X509* makeCertificate(EVP_PKEY* key, const std::string& names) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert),
                   static_cast<long>(getpid()) * 7919 + time(nullptr) % 7919);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tidemark test server"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, NID_subject_key_identifier, "hash");
  addExtension(cert, NID_subject_alt_name, names.c_str());
  if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  return cert;
}

std::string hexadecimal(size_t n) {
  char text[32];
  snprintf(text, sizeof text, "%zx", n);
  return text;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string trim(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Parses the request line and header lines of `head` (without the blank line).
std::optional<ReceivedRequest> parseHead(const std::string& head) {
  ReceivedRequest r;
  size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(start, end - start);
    start = end + 2;
    if (first) {
      first = false;
      auto a = line.find(' ');
      auto b = line.find(' ', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) return std::nullopt;
      r.method = line.substr(0, a);
      r.target = line.substr(a + 1, b - a - 1);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    r.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  if (first) return std::nullopt;
  return r;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return std::nullopt;
}

HttpsServer::HttpsServer(const std::string& names) {
  // A client that gives up (a time-out test) must not end the test process when we answer.
  signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("cannot make a key");
  X509* cert = makeCertificate(key, names);
  caFile_ = dir_ / "server.pem";
  FILE* out = std::fopen(caFile_.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot write the certificate");
  PEM_write_X509(out, cert);
  std::fclose(out);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("cannot use the certificate");
  X509_free(cert);
  EVP_PKEY_free(key);
  ssl_ = ctx;

  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  acceptor_.join();
  for (auto& w : workers_) w.join();
  close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_));
}

std::string HttpsServer::baseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsServer::answer(const std::string& path, ServerAnswer answer) {
  handle(path, [answer](const ReceivedRequest&) { return answer; });
}

void HttpsServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int HttpsServer::mostOpenAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostOpen_;
}

std::string HttpsServer::refusingUrl() {
  // Bind a port, then let it go without listening: nothing answers there for a while.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

void HttpsServer::acceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

ServerAnswer HttpsServer::answerFor(const ReceivedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(request.path());
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return {404, {{"Content-Type", "text/plain"}}, "no answer for this path\n"};
  return handler(request);
}

bool HttpsServer::stopped() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void HttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_));
  SSL_set_fd(ssl, fd);
  bool opened = false;
  auto finish = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard lock(mutex_);
    if (opened) --open_;
    std::erase(connections_, fd);
    close(fd);
    changed_.notify_all();
  };
  if (SSL_accept(ssl) != 1) return finish();

  // One request per connection: read the head, then a body of Content-Length bytes.
  std::string data;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < 65536) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return finish();
    data.append(buffer, n);
  }
  if (headEnd == std::string::npos) return finish();
  auto parsed = parseHead(data.substr(0, headEnd));
  if (!parsed) return finish();
  ReceivedRequest request = std::move(*parsed);
  request.body = data.substr(headEnd + 4);
  if (auto length = request.header("Content-Length")) {
    size_t want = std::stoul(*length);
    while (request.body.size() < want) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.body.append(buffer, n);
    }
  }
  {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    opened = true;
    mostOpen_ = std::max(mostOpen_, ++open_);
  }
  changed_.notify_all();

  ServerAnswer answer = answerFor(request);
  {
    std::unique_lock lock(mutex_);
    auto limit = answer.delay.count() > 0 || answer.holdUntilOpen == 0
                     ? answer.delay
                     : std::chrono::milliseconds(5000);
    changed_.wait_for(lock, limit, [&] {
      // The peak, not the present count: the first answer sent lowers the count again.
      return stopping_ || (answer.holdUntilOpen > 0 && mostOpen_ >= answer.holdUntilOpen);
    });
    if (stopping_) {
      lock.unlock();
      return finish();
    }
  }
  std::string out =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  if (answer.endless) {
    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    std::string chunk = hexadecimal(answer.body.size()) + "\r\n" + answer.body + "\r\n";
    bool sent = SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0;
    while (sent && !answer.body.empty() && !stopped())
      sent = SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) > 0;
    return finish();
  }
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += answer.body;
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  finish();
}

}  // namespace tidemark::testing
