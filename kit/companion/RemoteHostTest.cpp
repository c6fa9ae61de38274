#include <gtest/gtest.h>
#include <poll.h>

#include "kit/companion/RemoteHost.hpp"
#include "kit/companion/RemoteStream.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = RemoteHost::Clock;

TEST(RemoteHost, TheCommandKeepsBatchModeFirstAndTheUsersWordsBeforeTheHost) {
  RemoteHost::Link link{.ssh = {"ssh", "-F", "/a b/config"}, .controlFolder = "/run/t"};
  EXPECT_EQ(RemoteHost::command(link, "devbox"),
            (std::vector<std::string>{"ssh",
                                      "-o",
                                      "BatchMode=yes",
                                      "-F",
                                      "/a b/config",
                                      "-T",
                                      "-o",
                                      "ServerAliveInterval=30",
                                      "-o",
                                      "ServerAliveCountMax=3",
                                      "-o",
                                      "ConnectTimeout=20",
                                      "-o",
                                      "ControlMaster=auto",
                                      "-o",
                                      "ControlPath=/run/t/ssh-%C",
                                      "-o",
                                      "ControlPersist=no",
                                      "devbox",
                                      "tidemark",
                                      "read",
                                      "--json",
                                      "--follow"}));
  link.identities = true;
  EXPECT_EQ(RemoteHost::command(link, "devbox").back(), "--identities");
}

// A command through the link: the user's words and the follow's control socket, never a master
// of its own, and one remote shell line that gives the words back exactly as they were.
TEST(RemoteHost, ACommandThereGoesThroughTheFollowsSocketAsOneLineOfQuotedWords) {
  RemoteHost::Link link{.ssh = {"ssh", "-F", "/a b/config"}, .controlFolder = "/run/t"};
  const std::vector<std::string> words = {"tmux", "-S",   "/tmp/it's here", ";", "$(touch x)",
                                          "`id`", "a\\b", "two\nlines",     "",  "%3"};
  std::vector<std::string> argv = RemoteHost::commandThere(link, "devbox", words);
  ASSERT_EQ(argv.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
            (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-o", "ControlMaster=no", "-F",
                                      "/a b/config", "-T", "-o", "ConnectTimeout=10", "-o",
                                      "ControlPath=/run/t/ssh-%C", "devbox"}));
  testing::TempDir dir;
  testing::RunResult echoed = testing::run(
      {"/bin/sh", "-c", "cd " + dir.path().string() + " && printf '[%s]' " + argv.back()});
  std::string expected;
  for (const std::string& word : words) expected += "[" + word + "]";
  EXPECT_EQ(echoed.out, expected);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Without a control folder, a connection of its own.
  std::vector<std::string> own = RemoteHost::commandThere({}, "devbox", {"true"});
  EXPECT_EQ(own, (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-o", "ControlMaster=no",
                                           "-T", "-o", "ConnectTimeout=10", "devbox", "'true'"}));
}

TEST(RemoteHost, SaysEachFailureInWords) {
  struct Case {
    int status;
    std::string errors, problem;
  } cases[] = {
      {127, "bash: line 1: tidemark: command not found\n", "tidemark not installed there"},
      {127, "", "tidemark not installed there"},
      {2, "tidemark read: unknown option --follow\n", "older tidemark there"},
      {255, "root@127.0.0.1: Permission denied (password).\r\n", "asked for a password"},
      {255, "me@devbox: Permission denied (publickey,keyboard-interactive).\n",
       "asked for a password"},
      {255, "me@devbox: Permission denied (publickey).\n", "refused the key"},
      {255, "Host key verification failed.\n", "host key not trusted"},
      {255, "ssh: connect to host 10.0.0.9 port 22: Connection timed out\n", "unreachable"},
      {255, "Connection closed by 127.0.0.1 port 2222\n", "unreachable"},
      {255, "unknown option -- z\nusage: ssh [-46AaCfGgKkMNnqsTtVvXxYy]\n", "unreachable"},
      {137, "", "unreachable"},
      {1, "boom\n", "tidemark failed there (exit 1)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RemoteHost::problemOf(c.status, c.errors), c.problem) << c.errors;
}

// A stand-in for ssh that runs `script` whatever it is given: the lines and ends of a remote
// without a network.
struct StandIn {
  testing::TempDir dir;
  RemoteHost::Link link;
  explicit StandIn(const std::string& script) {
    testing::writeFile(dir / "ssh", "#!/bin/sh\n" + script);
    fs::permissions(dir / "ssh", fs::perms::owner_all);
    link = {.ssh = {(dir / "ssh").string()}, .controlFolder = dir.path()};
  }
};

// Takes the host's input until `done` or its connection ends, up to 20 seconds.
template <typename Done>
bool follow(RemoteHost& host, Done done) {
  auto until = Clock::now() + 20s;
  while (Clock::now() < until) {
    std::vector<pollfd> fds;
    for (int fd : host.fds()) fds.push_back({fd, POLLIN, 0});
    if (fds.empty()) return done();
    poll(fds.data(), fds.size(), 200);
    host.takeInput(Clock::now(), currentDate());
    if (done()) return true;
  }
  return false;
}

std::string readingLine(double percent) {
  Snapshot s;
  s.readAt = dateFromSeconds(1'800'000'000);
  s.limits = {{Agent::claude, "5h", percent, std::nullopt, std::nullopt, std::nullopt}};
  return RemoteStream::line(s);
}

TEST(RemoteHost, TakesReadingsAndKeepAlivesAndSaysWhenTheLinkEnds) {
  StandIn ssh("printf '%s\\n' '" + readingLine(42) + "' '" + std::string(RemoteStream::keepAlive) +
              "'\nprintf '" + readingLine(43).substr(0, 20) + "'\nexit 255\n");
  RemoteHost host("devbox");
  EXPECT_EQ(host.state(), (HostState{.problem = "unknown"}));
  host.connectIfDue(ssh.link, Clock::now());
  ASSERT_TRUE(host.connected());
  ASSERT_TRUE(follow(host, [&] { return !host.connected(); }));
  ASSERT_TRUE(host.reading());
  EXPECT_EQ(host.reading()->limits.at(0).percentUsed, 42);  // the half line is no reading
  EXPECT_TRUE(host.state().answeredAt);
  EXPECT_EQ(host.state().problem, "unreachable");
  // It had answered: the next connect comes after the first wait.
  EXPECT_LE(host.nextEvent(), Clock::now() + RemoteHost::firstWait);
  host.connectIfDue(ssh.link, Clock::now());
  EXPECT_FALSE(host.connected());
}

TEST(RemoteHost, GarbageOrAHugeLineIsAProblemAndTheWaitsDouble) {
  struct Case {
    std::string script, problem;
  } cases[] = {
      {"echo 'Welcome to devbox!'\nsleep 30\n", "sent something that is not a reading"},
      // Far beyond the bound, without a line feed: never held whole.
      {"head -c 20000000 /dev/zero | tr '\\0' x\nsleep 30\n", "sent a line too long"},
      {"echo 'bash: tidemark: command not found' >&2\nexit 127\n", "tidemark not installed there"},
  };
  for (const auto& c : cases) {
    StandIn ssh(c.script);
    RemoteHost host("devbox");
    host.connectIfDue(ssh.link, Clock::now());
    ASSERT_TRUE(follow(host, [&] { return !host.connected(); })) << c.problem;
    EXPECT_EQ(host.state(), (HostState{.problem = c.problem}));
    EXPECT_FALSE(host.reading());
    // Each failure without an answer doubles the wait before the next connect.
    auto first = host.nextEvent() - Clock::now();
    EXPECT_GT(first, RemoteHost::firstWait - 1s);
    host.connectIfDue(ssh.link, host.nextEvent());
    ASSERT_TRUE(follow(host, [&] { return !host.connected(); }));
    EXPECT_GT(host.nextEvent() - Clock::now(), 2 * RemoteHost::firstWait - 1s) << c.problem;
  }
}

TEST(RemoteHost, ASilentLinkIsEndedAsUnreachable) {
  StandIn ssh("exec sleep 60\n");
  RemoteHost host("devbox");
  auto start = Clock::now();
  host.connectIfDue(ssh.link, start);
  EXPECT_FALSE(host.endIfSilent(start + RemoteHost::silentLimit - 1s));
  EXPECT_EQ(host.nextEvent(), start + RemoteHost::silentLimit);
  EXPECT_TRUE(host.endIfSilent(start + RemoteHost::silentLimit));
  EXPECT_FALSE(host.connected());
  EXPECT_EQ(host.state().problem, "unreachable");
}

}  // namespace
}  // namespace tidemark
