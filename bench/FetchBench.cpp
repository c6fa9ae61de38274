// What one HTTPS connection costs the fetching process in CPU (the daemon makes one for most of
// its status and account requests): a fresh session, so a fresh connection, asks
// `openssl s_server` on 127.0.0.1 for its page, trusting the system's bundle with the server's
// certificate added, as a real connection trusts the system's certificates. The floor: the same
// connection trusting the server's certificate alone (the handshake, with no bundle to read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/support/BenchSupport.hpp"
#include "kit/fetch/Session.hpp"

namespace fs = std::filesystem;

namespace tidemark::bench {
namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET,
                      .sin_port = htons(static_cast<uint16_t>(port)),
                      .sin_addr = {htonl(INADDR_LOOPBACK)}};
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// `openssl s_server -www` on a free port of 127.0.0.1 with a certificate of its own, until the
// value goes away.
class TlsPeer {
 public:
  TlsPeer() : port_(freePort()) {
    ok_ = runQuietly({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                      "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                      (scratch_ / "key.pem").string(), "-out", certificate()});
    if (!ok_) return;
    std::vector<std::string> argv{"/usr/bin/openssl",
                                  "s_server",
                                  "-accept",
                                  "127.0.0.1:" + std::to_string(port_),
                                  "-cert",
                                  certificate(),
                                  "-key",
                                  (scratch_ / "key.pem").string(),
                                  "-www",
                                  "-quiet"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ok_ = posix_spawn(&pid_, args[0], &files, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; ok_ && i < 250 && !answers(port_); ++i) std::this_thread::sleep_for(20ms);
    ok_ = ok_ && answers(port_);
  }
  ~TlsPeer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  bool ok() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string certificate() const { return (scratch_ / "cert.pem").string(); }
  // The system's bundle with the server's certificate added.
  fs::path systemAndOwn() const {
    fs::path file = scratch_ / "trusted.pem";
    std::ifstream system("/etc/ssl/certs/ca-certificates.crt"), own(certificate());
    std::stringstream text;
    text << system.rdbuf() << own.rdbuf();
    writeFile(file, text.str());
    return file;
  }

 private:
  Scratch scratch_;
  int port_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Arg 0: trusting the system's bundle and the server; 1: the server's certificate alone.
void BM_HttpsConnection(benchmark::State& state) {
  TlsPeer peer;
  if (!peer.ok()) return state.SkipWithError("cannot start openssl s_server");
  const fs::path trusted = state.range(0) == 0 ? peer.systemAndOwn() : fs::path(peer.certificate());
  double cpu = 0;
  for (auto _ : state) {
    double before = cpuSeconds();
    Http::Session session(Http::Session::Options{trusted});
    Http::Result result = session.send({.url = peer.url()}).get();
    cpu += cpuSeconds() - before;
    if (!result) return state.SkipWithError(result.error().description.c_str());
  }
  state.counters["cpu_ms_per_connection"] = 1000 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HttpsConnection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tidemark::bench
