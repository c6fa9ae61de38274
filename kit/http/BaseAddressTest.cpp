#include <gtest/gtest.h>

#include "kit/http/BaseAddress.hpp"
#include "tests/support/ScopedVariable.hpp"

namespace tidemark {
namespace {

using testing::ScopedVariable;

TEST(BaseAddress, RealHostsByDefaultAndHttpsSettingsOnly) {
  ScopedVariable unset("TIDEMARK_CHATGPT_BASE", nullptr);
  EXPECT_EQ(accountBase(Agent::codex).value(), "https://chatgpt.com");
  EXPECT_EQ(accountBase(Agent::claude).value(), "https://api.anthropic.com");
  EXPECT_EQ(accountBase(Agent::cursor).value(), "https://cursor.com");
  EXPECT_EQ(statusBase(Agent::codex).variable, "TIDEMARK_STATUS_CODEX");
  for (Agent agent : allAgents) {
    EXPECT_EQ(accountBase(agent).problem(), std::nullopt);
    EXPECT_EQ(statusBase(agent).problem(), std::nullopt);
  }
  {
    ScopedVariable set("TIDEMARK_CHATGPT_BASE", "https://127.0.0.1:8443/");
    EXPECT_EQ(accountBase(Agent::codex).value(), "https://127.0.0.1:8443/");
    EXPECT_EQ(accountBase(Agent::codex).problem(), std::nullopt);
  }
  ScopedVariable plain("TIDEMARK_CHATGPT_BASE", "http://chatgpt.com");
  EXPECT_EQ(accountBase(Agent::codex).problem(),
            "TIDEMARK_CHATGPT_BASE must be an https address (https://host/...), not "
            "\"http://chatgpt.com\"");
  EXPECT_EQ(problemsOf({&accountBase(Agent::claude), &accountBase(Agent::codex)}).size(), 1u);
}

TEST(BaseAddress, JoinsWithExactlyOneSlash) {
  EXPECT_EQ(joined("https://a.test", "/api/x"), "https://a.test/api/x");
  EXPECT_EQ(joined("https://a.test/", "api/x"), "https://a.test/api/x");
  EXPECT_EQ(joined("https://a.test/status/", "api/v2/summary.json"),
            "https://a.test/status/api/v2/summary.json");
}

}  // namespace
}  // namespace tidemark
