#include <gtest/gtest.h>

#include "kit/desktop/SshCommandLine.hpp"

namespace tidemark {
namespace {

using Words = std::vector<std::string>;

TEST(SshCommandLine, ReadsTheDestinationAndTheCommandAsSshDoes) {
  struct Case {
    Words argv;
    SshCommandLine expected;
  };
  const std::vector<Case> cases = {
      {{"ssh", "devbox"}, {.host = "devbox"}},
      // Values in their own word or glued on, in a cluster of flags.
      {{"ssh", "-p", "2222", "-i", "/k/id", "-J", "jump", "devbox", "tmux", "attach"},
       {.host = "devbox", .command = {"tmux", "attach"}}},
      {{"ssh", "-tp2222", "-vF", "/c/config", "-oProxyJump=jump", "ann@devbox", "-t", "top", "-l"},
       {.user = "ann", .host = "devbox", .command = {"top", "-l"}}},
      // Options after the destination are ssh's; the first user given is the one.
      {{"ssh", "devbox", "-l", "ann", "-p", "22", "ls", "-l"},
       {.user = "ann", .host = "devbox", .command = {"ls", "-l"}}},
      {{"ssh", "-l", "ann", "bob@devbox"}, {.user = "ann", .host = "devbox"}},
      {{"ssh", "-o", "User=cy", "-l", "ann", "devbox"}, {.user = "cy", .host = "devbox"}},
      {{"ssh", "-o", "user dee", "devbox"}, {.user = "dee", .host = "devbox"}},
      // An @ in the user: the last one ends it.
      {{"ssh", "ann@corp@devbox"}, {.user = "ann@corp", .host = "devbox"}},
      {{"ssh", "ssh://ann@devbox:2200"}, {.user = "ann", .host = "devbox"}},
      {{"ssh", "ssh://[::1]:2200/"}, {.host = "::1"}},
      // "--" ends the options: what follows the destination is the command.
      {{"ssh", "--", "devbox", "-p", "22"}, {.host = "devbox", .command = {"-p", "22"}}},
      {{"ssh", "devbox", "--", "-x"}, {.host = "devbox", .command = {"-x"}}},
      {{"ssh", "-P", "devbox"}, {.host = "devbox"}},
      // No session a person sees.
      {{"ssh", "-fN", "-L", "8080:localhost:80", "devbox"},
       {.host = "devbox", .opensSession = false}},
      {{"ssh", "-W", "devbox:22", "jump"}, {.host = "jump", .opensSession = false}},
      {{"ssh", "-O", "check", "devbox"}, {.host = "devbox", .opensSession = false}},
  };
  for (const Case& c : cases) {
    std::optional<SshCommandLine> line = SshCommandLine::parse(c.argv);
    ASSERT_TRUE(line) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(*line, c.expected) << ::testing::PrintToString(c.argv);
  }

  const std::vector<Words> refused = {
      {"ssh"},
      {"ssh", "-v"},
      {"ssh", "-p"},
      {"ssh", "-Z", "devbox"},
      {"ssh", "@devbox"},
      {"ssh", "ssh://ann@"},
      {"ssh", "--"},
  };
  for (const Words& argv : refused)
    EXPECT_EQ(SshCommandLine::parse(argv), std::nullopt) << ::testing::PrintToString(argv);
}

TEST(SshCommandLine, ReachesAHostByItsNameAndUser) {
  const SshCommandLine plain{.host = "DevBox"};
  const SshCommandLine ann{.user = "ann", .host = "devbox"};
  struct Case {
    const SshCommandLine& line;
    std::string host;
    bool reaches;
  };
  const std::vector<Case> cases = {
      {plain, "devbox", true},      {plain, "ann@devbox", true}, {ann, "devbox", true},
      {ann, "ann@DEVBOX", true},    {ann, "bob@devbox", false},  {plain, "devbox-2", false},
      {plain, "devbox.lan", false}, {plain, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.line.reaches(c.host), c.reaches) << c.host << " from " << c.line.host;
}

}  // namespace
}  // namespace tidemark
