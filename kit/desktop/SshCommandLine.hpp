// An ssh command line read as OpenSSH's ssh reads it, to tell which host a running ssh reaches:
// its options (those that take a value take the rest of their word or the next one: -p 2222,
// -p2222, -vp 2222), the destination (the first other word: [user@]host or
// ssh://[user@]host[:port]), options again after it, and from the next other word on the remote
// command. "--" ends the options. -P is a flag, as in Debian 12's OpenSSH 9.2.
//
// Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark {

struct SshCommandLine {
  std::optional<std::string> user;   // the destination's user@, else -l's
  std::string host;                  // the destination's host, as written ("devbox")
  std::vector<std::string> command;  // the remote command's words; empty: a login shell
  // Whether it opens a session there, a shell or a command a person sees; false with -N (only
  // forwards), -W (a proxy's stdio), -O (a control command), -G, -Q and -V (nothing is sent).
  bool opensSession = true;

  // `argv` (argv[0] first) as ssh reads it; absent when it names no destination or holds an
  // option ssh refuses.
  static std::optional<SshCommandLine> parse(const std::vector<std::string>& argv);

  // Whether it reaches `destination` as [remote] hosts names it ("devbox", "ann@devbox"): the
  // same host (in any case) and, where both name a user, the same user.
  bool reaches(std::string_view destination) const;

  bool operator==(const SshCommandLine&) const = default;
};

void PrintTo(const SshCommandLine& line, std::ostream* os);

}  // namespace tidemark
