#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "kit/signin/SecretStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;

namespace {

// A stand-in for a secret-store tool: a shell script that the test writes.
fs::path tool(const TempDir& dir, const std::string& name, const std::string& body) {
  fs::path path = dir / "bin" / name;
  tidemark::testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(SecretStore, OutputDropsOneTrailingLineFeed) {
  TempDir dir;
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  } cases[] = {
      {"printf 'secret\\n'", "secret"},
      {"printf 'secret\\n\\n'", "secret\n"},
      {"printf 'secret'", "secret"},
      {"printf ''", ""},
      {"printf '\\n'", ""},
      {"echo noise >&2; printf 'secret\\n'", "secret"},
      {"printf 'partial'; exit 44", std::nullopt},
      {"kill -9 $$", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path program = tool(dir, "tool" + std::to_string(n++), c.body);
    EXPECT_EQ(SecretStore::output({program.string()}), c.expected) << c.body;
  }
  EXPECT_EQ(SecretStore::output({(dir / "no-such-tool").string()}), std::nullopt);
  EXPECT_EQ(SecretStore::output({}), std::nullopt);
}

TEST(SecretStore, AToolThatWaitsIsEndedAtItsTimeLimit) {
  // As a locked keyring's unlock prompt waits: some output, then nothing, for ever.
  TempDir dir;
  fs::path program = tool(dir, "waits", "printf 'sec'; exec sleep 600");
  fs::path proof = dir / "pid";
  fs::path recorded = tool(dir, "records", "echo $$ > '" + proof.string() + "'; exec sleep 600");
  EXPECT_EQ(SecretStore::output({program.string()}, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(SecretStore::output({recorded.string()}, std::chrono::milliseconds(200)), std::nullopt);
  pid_t pid = std::stoi(tidemark::testing::readFile(proof));
  EXPECT_NE(kill(pid, 0), 0) << "the tool still runs";  // ended and reaped
}

TEST(SecretStore, TheServiceNameIsOneArgumentAndNoShellSeesIt) {
  TempDir dir;
  std::string service = "x'; touch " + (dir / "pwned").string() + "; echo \"$(id)\" `id`";
  fs::path program = tool(dir, "fake", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  for (bool mac : {true, false}) {
    std::vector<std::string> argv = SecretStore::lookupCommand(service, mac);
    argv[0] = program.string();
    std::string expected = mac ? "[find-generic-password][-s][" + service + "][-w]"
                               : "[lookup][service][" + service + "]";
    EXPECT_EQ(SecretStore::output(argv), expected);
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(SecretStore, PasswordAsksSecretToolOnPathWithoutTheMacTool) {
  if (access(std::string(SecretStore::macTool).c_str(), X_OK) == 0)
    GTEST_SKIP() << "this system has the Mac keychain tool";
  TempDir dir;
  tool(dir, "secret-tool",
       "[ \"$1 $2 $3\" = 'lookup service Claude Code-credentials' ] || exit 1\n"
       "read line && exit 3\n"  // standard input is the null device: nothing to read
       "printf '{\"claudeAiOauth\":{}}\\n'");
  std::string path = (dir / "bin").string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(SecretStore::password("Claude Code-credentials"), "{\"claudeAiOauth\":{}}");
  EXPECT_EQ(SecretStore::password("another service"), std::nullopt);
}

}  // namespace
