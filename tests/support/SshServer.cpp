#include "tests/support/SshServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tidemark::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* sshd = "/usr/sbin/sshd";

// A port that was free a moment ago: the server may still lose it to another program, and is
// then started on another.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool takesConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

void keygen(const fs::path& file) {
  auto made = run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tidemark-test",
                   "-f", file.string()});
  if (made.status != 0) throw std::runtime_error("ssh-keygen failed: " + made.err);
}

std::string userName() {
  passwd* user = getpwuid(getuid());
  return user ? user->pw_name : "root";
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace

std::optional<std::string> SshServer::unavailable() {
  if (access(sshd, X_OK) != 0) return "no OpenSSH server (" + std::string(sshd) + ")";
  if (access("/usr/bin/ssh", X_OK) != 0) return "no OpenSSH client";
  // sshd wants its privilege separation folder, which only root can make.
  std::error_code ec;
  if (geteuid() != 0 && !fs::is_directory("/run/sshd", ec))
    return "no /run/sshd for sshd, and not root to make it";
  return std::nullopt;
}

SshServer::SshServer(const Options& options) {
  keygen(dir_ / "host_ed25519");
  keygen(dir_ / "client_ed25519");
  fs::copy_file(dir_ / "client_ed25519.pub", dir_ / "authorized_keys");
  writeFile(dir_ / "known_hosts", "tidemark-test " + readFile(dir_ / "host_ed25519.pub"));
  // sshd checks for its privilege separation folder even when it never uses it.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  std::string config =
      "ListenAddress 127.0.0.1\n"
      "HostKey " +
      (dir_ / "host_ed25519").string() +
      "\n"
      "AuthorizedKeysFile " +
      (dir_ / "authorized_keys").string() +
      "\n"
      "PidFile none\n"
      "StrictModes no\n"
      "UsePAM no\n"
      "PermitRootLogin yes\n"
      "PermitUserEnvironment no\n"
      "KbdInteractiveAuthentication no\n"
      "LogLevel VERBOSE\n" +
      std::string(options.passwordOnly ? "PubkeyAuthentication no\nPasswordAuthentication yes\n"
                                       : "PubkeyAuthentication yes\nPasswordAuthentication no\n") +
      "SetEnv \"HOME=" + options.home.string() + "\" \"PATH=" + options.path + "\"";
  for (const auto& [name, value] : options.environment) config += " \"" + name + "=" + value + "\"";
  config += "\n";
  writeFile(dir_ / "sshd_config", config);
  for (int attempt = 0; attempt < 5; ++attempt) {
    start(options);
    if (eventually([&] { return takesConnections(port_) || waitpid(pid_, nullptr, WNOHANG) != 0; },
                   10s) &&
        takesConnections(port_))
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  throw std::runtime_error("sshd did not start: " + log());
}

void SshServer::start(const Options&) {
  port_ = freePort();
  std::string config = (dir_ / "sshd_config").string(), port = std::to_string(port_),
              logFile = (dir_ / "sshd.log").string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    execl(sshd, sshd, "-D", "-e", "-f", config.c_str(), "-p", port.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
}

SshServer::~SshServer() {
  if (pid_ <= 0) return;
  cutConnections();
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string SshServer::clientEntry(const std::string& name) const {
  return "Host " + name +
         "\n"
         "  HostName 127.0.0.1\n"
         "  Port " +
         std::to_string(port_) +
         "\n"
         "  User " +
         userName() +
         "\n"
         "  IdentityFile " +
         (dir_ / "client_ed25519").string() +
         "\n"
         "  IdentitiesOnly yes\n"
         "  IdentityAgent none\n"
         "  HostKeyAlias tidemark-test\n"
         "  UserKnownHostsFile " +
         (dir_ / "known_hosts").string() +
         "\n"
         "  GlobalKnownHostsFile /dev/null\n"
         "  StrictHostKeyChecking yes\n"
         "  LogLevel ERROR\n";
}

void SshServer::cutConnections() {
  for (pid_t session : childrenOf(pid_)) kill(session, SIGKILL);
}

std::string SshServer::log() const {
  std::error_code ec;
  return fs::exists(dir_ / "sshd.log", ec) ? readFile(dir_ / "sshd.log") : "";
}

SilentListener::SilentListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  close(fd_);
}

}  // namespace tidemark::testing
