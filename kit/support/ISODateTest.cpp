#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

// 2025-06-01T14:30:00Z
constexpr double june1 = 1748788200;

TEST(ISODate, ParsesInternetDateTimesWithAnyFractionAndZone) {
  struct Case {
    std::string text;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"2025-06-01T14:30:00Z", june1},
      {"2025-06-01T14:30:00.123Z", june1 + 0.123},
      {"2025-06-01T14:30:00.5Z", june1 + 0.5},
      {"2025-06-01T14:30:00.123456+00:00", june1 + 0.123456},
      {"2025-06-01T14:30:00.123456789Z", june1 + 0.123456789},
      {"2025-06-01T16:30:00+02:00", june1},
      {"2025-06-01T09:00:00-05:30", june1},
      {"2025-06-01t14:30:00z", june1},
      {"2026-03-09T12:00:00.123456+00:00", 1773057600.123456},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1970-01-01T00:00:00Z", 0},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59.5Z", 253402300799.5},
  };
  for (const Case& c : cases) {
    std::optional<Date> date = ISODate::parse(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_NEAR(secondsSince1970(*date), c.seconds, 1e-6) << c.text;
  }
}

TEST(ISODate, RefusesAnythingElse) {
  for (std::string text :
       {"", "2025-06-01 14:30:00", "2025-06-01T14:30:00", "2025-06-01", "2025-06-01T14:30Z",
        "2025-6-01T14:30:00Z", "2025-06-01T14:30:00.Z", "2025-06-01T14:30:00ZZ",
        " 2025-06-01T14:30:00Z", "2025-06-01T14:30:00Z ", "2025-06-01T14:30:00+0200",
        "2025-06-01T14:30:00+02", "2025-02-30T00:00:00Z", "2025-13-01T00:00:00Z",
        "2025-06-01T24:00:00Z", "2025-06-01T14:60:00Z", "2025-06-01T14:30:00+24:00",
        "2025-06-01T14:30:00,5Z", "+2025-06-01T14:30:00Z", "1748788200",
        // Outside the four-digit years once the offset is applied.
        "0000-01-01T00:30:00+01:00", "9999-12-31T23:59:59-00:01"}) {
    EXPECT_EQ(ISODate::parse(text), std::nullopt) << text;
  }
  EXPECT_EQ(ISODate::parse(std::nullopt), std::nullopt);
}

TEST(ISODate, FormatsWholeSecondsInUtc) {
  EXPECT_EQ(ISODate::format(dateFromSeconds(june1 + 0.999)), "2025-06-01T14:30:00Z");
  EXPECT_EQ(ISODate::format(dateFromSeconds(0)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(ISODate::format(*ISODate::parse("2025-06-01T16:30:00+02:00")), "2025-06-01T14:30:00Z");
}

}  // namespace
}  // namespace tidemark
