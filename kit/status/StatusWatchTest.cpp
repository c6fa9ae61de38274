#include <gtest/gtest.h>

#include "kit/status/StatusWatch.hpp"

namespace tidemark {
namespace {

using L = StatusLevel;
using T = std::optional<StatusWatch::Transition>;
const T none = std::nullopt;
const T back = StatusWatch::CameBack{};
T down(L level) {
  return StatusWatch::WentDown{level};
}

TEST(StatusWatch, ReportsAChangeOnlyWhenTwoReadingsInARowAgree) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<L>, T>> readings;  // each reading and what it reports
  } cases[] = {
      {"down confirmed, then back confirmed",
       {{L::operational, none},
        {L::partial, none},
        {L::partial, down(L::partial)},
        {L::operational, none},
        {L::operational, back}}},
      {"each disagreement interrupted",
       {{L::operational, none},
        {L::outage, none},
        {L::operational, none},
        {L::outage, none},
        {L::operational, none}}},
      {"a reading that says nothing starts the count again",
       {{L::operational, none},
        {L::degraded, none},
        {L::unknown, none},
        {L::degraded, none},
        {L::degraded, down(L::degraded)}}},
      {"absent and maintenance say nothing either",
       {{L::operational, none},
        {L::outage, none},
        {std::nullopt, none},
        {L::outage, none},
        {L::maintenance, none},
        {L::outage, none},
        {L::outage, down(L::outage)}}},
      {"the confirming reading's level is reported",
       {{L::operational, none}, {L::partial, none}, {L::outage, down(L::outage)}}},
      {"the first reading never reports, even when down",
       {{L::outage, none}, {L::outage, none}, {L::operational, none}, {L::operational, back}}},
  };
  for (const auto& c : cases) {
    StatusWatch watch;
    int i = 0;
    for (const auto& [level, expected] : c.readings)
      EXPECT_EQ(watch.record(level), expected) << c.name << ", reading " << i++;
  }
}

TEST(StatusWatch, HasReadAndIsFailingFollowTheAgreedState) {
  StatusWatch watch;
  EXPECT_FALSE(watch.hasRead());
  watch.record(L::maintenance);
  watch.record(L::unknown);
  watch.record(std::nullopt);
  EXPECT_FALSE(watch.hasRead());
  EXPECT_FALSE(watch.isFailing());
  EXPECT_EQ(watch, StatusWatch());

  watch.record(L::outage);
  EXPECT_TRUE(watch.hasRead());
  EXPECT_TRUE(watch.isFailing());
  watch.record(L::operational);
  EXPECT_TRUE(watch.isFailing());  // one reading is not enough
  watch.record(L::operational);
  EXPECT_FALSE(watch.isFailing());
  watch.record(L::unknown);
  EXPECT_TRUE(watch.hasRead());  // never returns to the state without readings
}

}  // namespace
}  // namespace tidemark
