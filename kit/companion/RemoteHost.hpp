// One other machine the daemon follows: `ssh HOST tidemark read --json --follow` kept running
// (BatchMode, so nothing ever waits for a password; keep-alives; a control socket of its own
// in the daemon's private runtime folder), the lines it sends read as they come (each bounded:
// a line too long or one that is no reading ends the connection as a problem), the last reading
// it sent, when it last answered and its problem in words. After a failure it connects again
// after a wait that doubles from `firstWait` up to `longestWait`; a connection that gave a
// reading starts the waits over. A connection silent for `silentLimit` (the keep-alive comes
// every minute) is ended as unreachable.
//
// Threading: the daemon's loop, one caller. Its descriptors can be polled for reading.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Snapshot.hpp"

namespace tidemark {

class RemoteHost {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds firstWait{3};
  static constexpr std::chrono::seconds longestWait{600};
  static constexpr std::chrono::seconds silentLimit{150};

  // How to reach the hosts: the user's ssh command as words, the private folder of the control
  // sockets, and whether the hosts send their accounts' e-mails.
  struct Link {
    std::vector<std::string> ssh{"ssh"};
    std::filesystem::path controlFolder;
    bool identities = false;

    bool operator==(const Link&) const = default;
  };

  explicit RemoteHost(std::string name);
  ~RemoteHost();
  RemoteHost(const RemoteHost&) = delete;
  RemoteHost& operator=(const RemoteHost&) = delete;

  const std::string& name() const { return name_; }
  // The argument vector that follows `host` through `link`.
  static std::vector<std::string> command(const Link& link, const std::string& host);
  // The argument vector that runs the command `words` on `host` through the connection the
  // follow keeps (the same words and control socket; without one, a connection of its own): ssh
  // hands the remote shell one line, so each word is quoted for it.
  static std::vector<std::string> commandThere(const Link& link, const std::string& host,
                                               const std::vector<std::string>& words);
  // `word` as one word of a POSIX shell's line: in single quotes, each ' written '\''.
  static std::string shellQuoted(std::string_view word);
  // The problem, in words, of an ssh that ended with `status` (its exit status, or 128 + signal)
  // having said `errors` on standard error.
  static std::string problemOf(int status, std::string_view errors);

  // Starts ssh when it is not running and its wait is over.
  void connectIfDue(const Link& link, Clock::time_point now);
  // The descriptors to poll for reading while ssh runs (its output and its errors).
  std::vector<int> fds() const;
  // Takes what ssh has printed, and its end; true when a new reading came. `date` dates the
  // answer.
  bool takeInput(Clock::time_point now, Date date);
  // Ends a connection that has been silent too long; true when it did.
  bool endIfSilent(Clock::time_point now);
  // Ends the connection (settings changed, the daemon stops); the next connect is due at once.
  void disconnect();
  // When `connectIfDue` or `endIfSilent` have something to do next.
  Clock::time_point nextEvent() const;

  bool connected() const { return pid_ > 0; }
  // The last reading it sent, whatever has happened since.
  const std::optional<Snapshot>& reading() const { return reading_; }
  // Its state for the document: "unknown" until it first answers.
  HostState state() const;

 private:
  // Ends the running ssh; with a problem, as a failure.
  void end(std::optional<std::string> problem);
  void stop();
  void failed(std::string problem);
  void takeLine(std::string_view line, Date date);
  bool readFrom(int& fd, std::string& into, size_t limit);

  std::string name_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string buffer_, errors_;
  std::optional<Snapshot> reading_;
  bool fresh_ = false;  // a reading came in the input just taken
  std::optional<Date> answeredAt_;
  std::optional<std::string> problem_;
  Clock::time_point lastLine_{}, nextConnect_{};
  std::chrono::seconds wait_{0};
  bool answeredThisTime_ = false;
};

}  // namespace tidemark
