#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kit/models/UsageLevel.hpp"

namespace tidemark {
namespace {

TEST(UsageLevel, LevelsByPercent) {
  using enum UsageLevel;
  const std::vector<std::pair<double, UsageLevel>> cases = {
      {0, low},    {59.99, low}, {60, elevated}, {84.99, elevated},   {85, high},
      {100, high}, {140, high},  {-3, low},      {std::nan(""), high}};
  for (const auto& [percent, level] : cases) EXPECT_EQ(usageLevel(percent), level) << percent;
}

}  // namespace
}  // namespace tidemark
