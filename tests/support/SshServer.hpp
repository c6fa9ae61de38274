// A real OpenSSH server for the tests: Debian's sshd started by the test as its own child on
// 127.0.0.1 (`sshd -D -e -f CONFIG -p PORT`), with a host key and an authorised key made at
// start with ssh-keygen, and a client configuration that reaches it (`ssh -F FILE NAME`). The
// commands it runs get the remote home and PATH it was given, so a `tidemark` of the build tree,
// a stand-in or none at all answers there. No system service is touched; as root it needs
// sshd's privilege separation folder (/run/sshd), made when missing.
//
// Threading: one test thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

class SshServer {
 public:
  struct Options {
    std::filesystem::path home;                      // HOME of the commands it runs
    std::string path;                                // their PATH
    bool passwordOnly = false;                       // refuses keys and asks for a password instead
    std::map<std::string, std::string> environment;  // more variables of their environment
  };

  // Why this host cannot run one (no sshd installed), or nothing.
  static std::optional<std::string> unavailable();

  // Starts the server and waits until it takes connections; throws when it does not.
  explicit SshServer(const Options& options);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  int port() const { return port_; }
  // A `Host NAME` block of an ssh client configuration that reaches this server with the key it
  // authorises (and no agent's keys), its host key known and checked.
  std::string clientEntry(const std::string& name) const;
  // Ends every connection it serves (their sshd processes), as a broken link does; the server
  // goes on taking new ones.
  void cutConnections();
  // What sshd logged, for failure messages.
  std::string log() const;

 private:
  void start(const Options& options);

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A TCP listener on 127.0.0.1 that takes connections and never says a word: a host that never
// answers.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tidemark::testing
