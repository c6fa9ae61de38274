#include <gtest/gtest.h>

#include <map>

#include "kit/signin/CopilotCredentials.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tidemark;
using Credentials::Copilot;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

// gh 2.40 and later: one block per account under "users", the active one's token beside them
// only where gh was told to store it in plain text.
constexpr std::string_view ghAccounts =
    "github.com:\n"
    "    users:\n"
    "        other:\n"
    "            oauth_token: gho_other\n"
    "        tide-dev:\n"
    "            oauth_token: gho_active\n"
    "    git_protocol: https\n"
    "    user: tide-dev\n";

TEST(CopilotCredentials, TheSourcesInCopilotsOrder) {
  TempDir home;
  writeFile(home / ".copilot/config.json",
            tidemark::testing::readFile(tidemark::testing::sourceDir() /
                                        "tests/fixtures/copilot/config.json"));
  writeFile(home / ".config/gh/hosts.yml", ghAccounts);
  std::map<std::string, std::string, std::less<>> variables;
  auto environment = [&](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  struct Step {
    const char* what;
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<Copilot> expected;
  };
  const Step steps[] = {
      {"all three variables",
       {{"GITHUB_TOKEN", "c"}, {"GH_TOKEN", "b"}, {"COPILOT_GITHUB_TOKEN", "a"}},
       Copilot{"a"}},
      {"GH_TOKEN before GITHUB_TOKEN", {{"GITHUB_TOKEN", "c"}, {"GH_TOKEN", "b"}}, Copilot{"b"}},
      {"an empty variable is none",
       {{"COPILOT_GITHUB_TOKEN", ""}, {"GITHUB_TOKEN", "c"}},
       Copilot{"c"}},
      {"copilot login's token", {}, Copilot{"gho_standinlogin", "tide-dev"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    variables = step.variables;
    EXPECT_EQ(Credentials::copilot(home.path(), environment), step.expected);
  }
  variables.clear();
  std::filesystem::remove(home / ".copilot/config.json");
  EXPECT_EQ(Credentials::copilot(home.path(), environment), (Copilot{"gho_active", "tide-dev"}));
  std::filesystem::remove(home / ".config/gh/hosts.yml");
  EXPECT_EQ(Credentials::copilot(home.path(), environment), std::nullopt);
}

TEST(CopilotCredentials, ConfigNamesItsTokenByTheLastUser) {
  // Another user's token alone, a user without a token, and no user at all give nothing.
  EXPECT_EQ(Credentials::copilotFromConfig(
                "// managed\n{\"authTokens\":{\"https://github.com:other\":{\"token\":\"t\"}},"
                "\"lastLoggedInUser\":{\"host\":\"https://github.com\",\"login\":\"me\"}}"),
            std::nullopt);
  EXPECT_EQ(
      Credentials::copilotFromConfig("{\"authTokens\":{\"h:me\":{\"token\":\"\"}},"
                                     "\"lastLoggedInUser\":{\"host\":\"h\",\"login\":\"me\"}}"),
      std::nullopt);
  EXPECT_EQ(Credentials::copilotFromConfig("{\"firstLaunchAt\":\"2027-01-02T03:11:11Z\"}"),
            std::nullopt);
  EXPECT_EQ(
      Credentials::copilotFromConfig("{\"authTokens\":{\"h:me\":{\"token\":\"t\"}},"
                                     "\"lastLoggedInUser\":{\"host\":\"h\",\"login\":\"me\"}}"),
      (Copilot{"t", "me"}));
}

TEST(CopilotCredentials, GhHostsFile) {
  EXPECT_EQ(Credentials::ghToken(ghAccounts), (Copilot{"gho_active", "tide-dev"}));
  // Older gh: the token beside the user; quoted values; another host's token is not GitHub's.
  EXPECT_EQ(Credentials::ghToken("github.com:\n  oauth_token: \"gho_old\"\n  user: 'me'\n"),
            (Copilot{"gho_old", "me"}));
  EXPECT_EQ(Credentials::ghToken("ghe.example.com:\n  oauth_token: x\n  user: me\n"), std::nullopt);
  // In the keyring: the file names the user but holds no token.
  EXPECT_EQ(Credentials::ghToken("github.com:\n    users:\n        me:\n    user: me\n"),
            std::nullopt);
}

}  // namespace
