#include "kit/readers/AgentReaders.hpp"

#include <gtest/gtest.h>

namespace tidemark {
namespace {

TEST(AgentReaders, EveryAgentOfTheCatalogueHasItsReader) {
  for (Agent agent : allAgents) {
    const AgentReader& reader = readerOf(agent);
    EXPECT_EQ(reader.agent, agent);
    EXPECT_NE(reader.read, nullptr) << rawValue(agent);
  }
}

}  // namespace
}  // namespace tidemark
