// The tables of `tidemark show` as a terminal shows them: within 80 columns, long names cut with
// "…", percentages coloured by level on a terminal and never on a pipe or with NO_COLOR.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// What `argv` prints on a pseudo-terminal of 80 columns, with `noColor` as NO_COLOR when given.
std::string onTerminal(const std::vector<std::string>& argv, const char* noColor) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    unsetenv("COLUMNS");
    setenv("TERM", "xterm", 1);
    if (noColor)
      setenv("NO_COLOR", noColor, 1);
    else
      unsetenv("NO_COLOR");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(Tables, TheConversationsFitEightyColumnsWithLongNamesCut) {
  testing::TempDir dir;
  ASSERT_EQ(testing::run({tidemark(), "sample", "--dir", dir.path().string()}).status, 0);
  auto shown = testing::run({tidemark(), "show", "--dir", dir.path().string()}, {{"COLUMNS", ""}});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string conversations =
      "AGENT   CONVERSATION                                   PROJECT    BUSY  CONTEXT\n"
      "Claude  Port the reader into the package and pin the\u2026  tidemark   busy  41% 410K\n"
      "Codex   Fix the appcast feed on the site               tidemark   busy  22% 220K\n"
      "Cursor  Rename the settings pane and its tests         driftnote  busy  -\n"
      "Claude  Done: the landing page builds as a static ex\u2026  driftnote  idle  31% 310K\n"
      "Codex   Waiting on review of release script            driftnote  idle  64% 640K\n";
  EXPECT_TRUE(shown.out.ends_with(conversations)) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << "no colour on a pipe";

  auto narrow =
      testing::run({tidemark(), "show", "--dir", dir.path().string()}, {{"COLUMNS", "50"}});
  EXPECT_NE(narrow.out.find("Claude  Port the reade\u2026  tidemark   busy  41% 410K\n"),
            std::string::npos)
      << narrow.out;
}

TEST(Tables, PercentagesTakeTheirLevelColourOnATerminalOnly) {
  testing::TempDir dir;
  ASSERT_EQ(testing::run({tidemark(), "sample", "--dir", dir.path().string()}).status, 0);
  const std::vector<std::string> show = {tidemark(), "show", "--dir", dir.path().string()};
  std::string coloured = onTerminal(show, nullptr);
  EXPECT_NE(coloured.find("\x1b[32m0%\x1b[0m"), std::string::npos) << coloured;   // low
  EXPECT_NE(coloured.find("\x1b[33m64%\x1b[0m"), std::string::npos) << coloured;  // elevated
  EXPECT_NE(coloured.find("\x1b[31m91%\x1b[0m"), std::string::npos) << coloured;  // high
  EXPECT_EQ(onTerminal(show, "1").find('\x1b'), std::string::npos) << "NO_COLOR turns it off";
}

}  // namespace
}  // namespace tidemark
