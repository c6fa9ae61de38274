// The daemon following other machines over SSH: a real OpenSSH server on loopback, started by
// the test, whose commands find the build tree's `tidemark` (or a stand-in, or none) in a remote
// home of their own.
#include <gtest/gtest.h>

#include "kit/companion/SyncedFolder.hpp"
#include "tests/support/LocalMachine.hpp"
#include "tests/support/SshServer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LocalMachine;
using testing::SshServer;

fs::path tidemarkFolder() {
  return testing::tidemarkProgram().parent_path();
}
const std::string systemPath = ":/usr/bin:/bin";

// A stand-in `tidemark` in `folder` that runs `script`.
void writeStandIn(const fs::path& folder, const std::string& script) {
  testing::writeFile(folder / "tidemark", "#!/bin/sh\n" + script);
  fs::permissions(folder / "tidemark", fs::perms::owner_all);
}

// A remote home with a Claude Code conversation running in it (its process on this machine, as
// the remote reads its own process table).
struct RemoteHome {
  testing::TempDir home;
  fs::path project = home / "src/app";
  std::optional<testing::Child> claude;

  RemoteHome() {
    fs::create_directories(project);
    claude.emplace(
        std::vector<std::string>{testing::sleepNamed(home / "bin", "claude").string(), "120"},
        project);
    testing::writeClaudeUsage(home.path(), 42);
    testing::writeClaudeSession(home.path(), claude->pid(), project);
  }
};

TEST(RemoteHosts, ARemoteConversationAndItsChangesReachTheLocalSnapshot) {
  if (auto why = SshServer::unavailable()) GTEST_SKIP() << *why;
  RemoteHome remote;
  SshServer server({.home = remote.home.path(), .path = tidemarkFolder().string() + systemPath});
  LocalMachine local;
  local.sshConfig = server.clientEntry("devbox");
  local.follow("devbox");
  testing::Child daemon(local.daemonArgv());

  auto arrived = local.until(
      [](const Snapshot& s) { return s.hosts.contains("devbox") && !s.conversations.empty(); });
  ASSERT_TRUE(arrived) << server.log();
  EXPECT_EQ(arrived->hosts.at("devbox").problem, std::nullopt);
  EXPECT_TRUE(arrived->hosts.at("devbox").answeredAt);
  const Conversation& c = arrived->conversations.at(0);
  EXPECT_EQ(c.host, "devbox");
  EXPECT_EQ(c.project, "app");
  EXPECT_EQ(c.pid, remote.claude->pid());
  EXPECT_EQ(arrived->limitsFor(Agent::claude).at(0).percentUsed, 42);
  auto show = local.command({"show"});
  EXPECT_NE(show.out.find("HOST"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("devbox"), std::string::npos) << show.out;
  auto doctor = local.command({"doctor"});
  EXPECT_NE(doctor.out.find("host devbox: answers, last answer at"), std::string::npos)
      << doctor.out;

  // A change there is here in moments: the remote's inotify, no polling.
  auto changedAt = std::chrono::steady_clock::now();
  testing::writeClaudeUsage(remote.home.path(), 77);
  ASSERT_TRUE(local.until([](const Snapshot& s) {
    auto claude = s.limitsFor(Agent::claude);
    return !claude.empty() && claude[0].percentUsed == 77;
  }));
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - changedAt).count();
  RecordProperty("remote_change_seconds", std::to_string(took));
  EXPECT_LT(took, 10) << "a remote change took " << took << " s";

  // A cut connection is said, and the daemon connects again after its wait.
  server.cutConnections();
  ASSERT_TRUE(local.until([](const Snapshot& s) {
    return s.hosts.at("devbox").problem == "unreachable" && s.conversations.empty();
  })) << server.log();
  ASSERT_TRUE(local.until([](const Snapshot& s) {
    return !s.hosts.at("devbox").problem && !s.conversations.empty();
  })) << server.log();
}

TEST(RemoteHosts, EveryFailureOfAHostIsSaidInWordsAndNothingHangs) {
  if (auto why = SshServer::unavailable()) GTEST_SKIP() << *why;
  testing::TempDir remoteHome, older, garbage, huge, half;
  writeStandIn(older.path(), "echo 'tidemark read: unknown option --follow' >&2\nexit 2\n");
  writeStandIn(garbage.path(), "echo 'Welcome to the build farm'\nexec sleep 60\n");
  // Half a document, and then nothing: the connection is cut in the middle of it.
  writeStandIn(half.path(), "printf '{\"limits\":[{\"agent\":\"claude\",'\nexec sleep 60\n");
  writeStandIn(huge.path(), "head -c 20000000 /dev/zero | tr '\\0' x\nexec sleep 60\n");
  SshServer bare({.home = remoteHome.path(), .path = "/usr/bin:/bin"});
  SshServer oldOne({.home = remoteHome.path(), .path = older.path().string() + systemPath});
  SshServer noise({.home = remoteHome.path(), .path = garbage.path().string() + systemPath});
  SshServer flood({.home = remoteHome.path(), .path = huge.path().string() + systemPath});
  SshServer password({.home = remoteHome.path(),
                      .path = tidemarkFolder().string() + systemPath,
                      .passwordOnly = true});
  SshServer cut({.home = remoteHome.path(), .path = half.path().string() + systemPath});
  testing::SilentListener silent;
  LocalMachine local;
  local.sshConfig =
      bare.clientEntry("bare") + oldOne.clientEntry("older") + noise.clientEntry("garbage") +
      flood.clientEntry("huge") + password.clientEntry("password") + cut.clientEntry("half") +
      "Host silent\n  HostName 127.0.0.1\n  Port " + std::to_string(silent.port()) + "\n";
  local.follow("bare;older;garbage;huge;password;silent;half", " -o ConnectTimeout=3");
  testing::Child daemon(local.daemonArgv());

  const std::map<std::string, std::string> expected{
      {"bare", "tidemark not installed there"},
      {"older", "older tidemark there"},
      {"garbage", "sent something that is not a reading"},
      {"huge", "sent a line too long"},
      {"password", "asked for a password"},
      {"silent", "unreachable"},
      {"half", "unknown"}};
  auto said = local.until([&](const Snapshot& s) {
    for (const auto& [host, problem] : expected)
      if (!s.hosts.contains(host) || s.hosts.at(host).problem != problem) return false;
    return true;
  });
  if (!said) {
    auto last = local.snapshot();
    ASSERT_TRUE(last);
    for (const auto& [host, state] : last->hosts)
      ADD_FAILURE() << host << ": " << state.problem.value_or("-");
  }
  auto doctor = local.command({"doctor"});
  EXPECT_NE(doctor.out.find("host password: asked for a password"), std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("host bare: tidemark not installed there"), std::string::npos)
      << doctor.out;
  // Cut in the middle of its document: the half is no reading, and the host is said unreachable.
  ASSERT_TRUE(testing::eventually([&] {
    return cut.log().find("Accepted publickey") != std::string::npos;
  })) << cut.log();
  cut.cutConnections();
  auto afterCut =
      local.until([](const Snapshot& s) { return s.hosts.at("half").problem == "unreachable"; });
  ASSERT_TRUE(afterCut) << cut.log();
  EXPECT_TRUE(afterCut->limits.empty());
  // None of them ever answered.
  for (const auto& [host, state] : said ? said->hosts : std::map<std::string, HostState>{})
    EXPECT_FALSE(state.answeredAt) << host;
}

// Machines that cannot reach each other share a synced folder: each writes its own reading
// there and merges the others'.
TEST(RemoteHosts, ASyncedFolderCarriesReadingsBothWays) {
  LocalMachine local;
  testing::TempDir sync;
  testing::writeClaudeUsage(local.home.path(), 20);
  Snapshot other;
  other.readAt = currentDate();
  other.conversations = {{.agent = Agent::codex,
                          .id = "c1",
                          .name = "Tune",
                          .project = "gpu",
                          .pid = 3,
                          .lastActivity = currentDate()}};
  ASSERT_FALSE(SyncedFolder::publish(sync.path(), other, "other-machine", "lab-7"));
  testing::writeFile(local.config / "tidemark/tidemark.conf",
                     "[daemon]\nagents=claude\n[remote]\npublish=" + sync.path().string() +
                         "\ngather=" + sync.path().string() + "\n");
  testing::Child daemon(local.daemonArgv());

  auto merged = local.until([](const Snapshot& s) { return s.hosts.contains("lab-7"); });
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->conversations.size(), 1u);
  EXPECT_EQ(merged->conversations[0].host, "lab-7");
  EXPECT_EQ(merged->hosts.at("lab-7").problem, std::nullopt);
  // Its own file is there too, and is not taken as another machine's.
  const fs::path own = sync / (SyncedFolder::machineId() + ".json");
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(own); }));
  EXPECT_NE(testing::readFile(own).find(R"("percentUsed":20)"), std::string::npos);
  EXPECT_EQ(merged->hosts.size(), 1u);

  // Another machine's change reaches this one's snapshot through the folder's watch.
  other.conversations[0].name = "Tune again";
  ASSERT_FALSE(SyncedFolder::publish(sync.path(), other, "other-machine", "lab-7"));
  EXPECT_TRUE(local.until([](const Snapshot& s) {
    return !s.conversations.empty() && s.conversations[0].name == "Tune again";
  }));

  // doctor says where this machine publishes and how old each other machine's reading is.
  auto doctor = local.command({"doctor"});
  EXPECT_NE(doctor.out.find("synced folder: publishes to " + own.string() + ", last at"),
            std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("machine lab-7 (synced): published at"), std::string::npos)
      << doctor.out;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(sync / "other-machine.json", old);
  doctor = local.command({"doctor"});
  EXPECT_NE(doctor.out.find("machine lab-7 (synced): not published lately (published at"),
            std::string::npos)
      << doctor.out;
}

}  // namespace
}  // namespace tidemark
