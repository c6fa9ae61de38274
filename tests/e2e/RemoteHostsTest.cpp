// The daemon following other machines over SSH: a real OpenSSH server on loopback, started by
// the test, whose commands find the build tree's `tidemark` (or a stand-in, or none) in a remote
// home of their own.
#include <gtest/gtest.h>

#include "kit/store/SnapshotJson.hpp"
#include "tests/support/OutputLines.hpp"
#include "tests/support/SshServer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SshServer;

fs::path tidemarkFolder() { return testing::builtProgram("apps/tidemark/tidemark").parent_path(); }

TEST(RemoteHosts, TheLoopbackServerRunsTheBuiltTidemarkInTheRemoteHome) {
  if (auto why = SshServer::unavailable()) GTEST_SKIP() << *why;
  testing::TempDir remoteHome, local;
  testing::writeFile(remoteHome / ".claude/cache/usage.json",
                     R"({"five_hour":{"utilization":42,"resets_at":"2099-06-01T15:00:00Z"}})");
  SshServer server({.home = remoteHome.path(), .path = tidemarkFolder().string() + ":/usr/bin:/bin"});
  testing::writeFile(local / "ssh_config", server.clientEntry("devbox"));
  auto result = testing::run({"/usr/bin/ssh", "-F", (local / "ssh_config").string(), "-o",
                              "BatchMode=yes", "devbox", "tidemark", "read", "--json"});
  ASSERT_EQ(result.status, 0) << result.err << server.log();
  auto reading = SnapshotJson::decode(result.out);
  ASSERT_TRUE(reading) << result.out;
  EXPECT_EQ(reading->limitsFor(Agent::claude).at(0).percentUsed, 42);
}

}  // namespace
}  // namespace tidemark
