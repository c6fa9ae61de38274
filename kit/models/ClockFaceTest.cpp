#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <ctime>
#include <memory>
#include <vector>

#include "kit/models/ClockFace.hpp"
#include "kit/models/FormatICU.hpp"
#include "tests/support/ScopedVariable.hpp"

namespace tidemark {
namespace {

using testing::ScopedVariable;

// ICU's default locale and zone, and the C library's zone, set alike for one test.
class LocaleAndZone {
 public:
  LocaleAndZone(const char* locale, const char* zone) : tz_("TZ", zone) {
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
  }
  ~LocaleAndZone() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::setDefault(*zone_);
    tzset();
  }

 private:
  icu::Locale locale_ = icu::Locale::getDefault();
  std::unique_ptr<icu::TimeZone> zone_{icu::TimeZone::createDefault()};
  ScopedVariable tz_;
};

// The face gives ICU's own texts: every form of the clock (today, the coming week, later and
// earlier days, other years), 12- and 24-hour clocks, other scripts and digits, across a change
// of daylight saving time.
TEST(ClockFace, GivesICUsTextsInEveryLocale) {
  const double now = 1'774'944'000;  // Tuesday 2026-03-31 08:00Z
  for (const char* locale : {"en_US", "en_GB", "de_DE", "ko_KR", "ar_EG", "ja_JP", "zh_TW", "hi_IN",
                             "fr_CA", "en_US_POSIX"}) {
    for (const char* zone : {"Europe/Berlin", "Asia/Kolkata"}) {
      LocaleAndZone set(locale, zone);
      auto face = Format::clockFace();
      ASSERT_TRUE(face) << locale;
      // Every 8h 40m over the weeks around now, every 39 days 10h over two years.
      std::vector<double> offsets;
      for (int k = -20; k <= 20; ++k) offsets.insert(offsets.end(), {k * 31200.0, k * 3405600.0});
      for (double offset : offsets) {
        Date date = dateFromSeconds(now + offset), seen = dateFromSeconds(now);
        ASSERT_EQ(face->clock(date, seen), Format::clock(date, seen)) << locale << " " << zone;
        ASSERT_EQ(face->moment(date, seen), Format::moment(date, seen)) << locale << " " << zone;
      }
    }
  }
}

TEST(ClockFace, TheBuiltInFaceIsICUsFaceOfTheCAndPOSIXLocales) {
  LocaleAndZone set("en_US_POSIX", "UTC");
  auto face = Format::clockFace();
  ASSERT_TRUE(face);
  EXPECT_EQ(ClockFace::posix(), *face);
}

TEST(ClockFace, ALocaleOfAnotherCalendarHasNoFace) {
  LocaleAndZone set("fa_IR", "UTC");
  EXPECT_FALSE(Format::clockFace());
}

// The kept face is taken only under the locale it was made for: a change of LC_ALL,
// LC_MESSAGES or LANG makes it stale.
TEST(ClockFace, AKeptFaceGoesStaleWhenTheLocaleChanges) {
  ScopedVariable all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  ScopedVariable lang("LANG", "en_US.UTF-8");
  LocaleAndZone set("en_US", "UTC");
  auto face = Format::clockFace();
  ASSERT_TRUE(face);
  const std::string key = ClockFace::localeKey();
  ASSERT_TRUE(face->encoded(key));
  const std::string document = *face->encoded(key);
  EXPECT_EQ(ClockFace::decoded(document, key), face);
  {
    ScopedVariable changed("LANG", "de_DE.UTF-8");
    EXPECT_FALSE(ClockFace::decoded(document, ClockFace::localeKey()));
  }
  {
    ScopedVariable over("LC_MESSAGES", "en_US.UTF-8");
    EXPECT_FALSE(ClockFace::decoded(document, ClockFace::localeKey()));
  }
  EXPECT_FALSE(ClockFace::decoded(document.substr(0, document.size() / 2), key));
  EXPECT_FALSE(ClockFace::decoded("{}", key));
  // A forged face whose time of day clears the screen, or holds a raw C1 byte, is refused.
  for (const std::string forged : {"\x1b[2J", "\x9b\x32J"}) {
    ClockFace changed = *face;
    changed.times[14 * 60 + 5] = forged;
    ASSERT_TRUE(changed.encoded(key));
    EXPECT_FALSE(ClockFace::decoded(*changed.encoded(key), key)) << forged;
  }
}

TEST(ClockFace, TheCAndPOSIXLocalesAreToldFromTheEnvironment) {
  struct Case {
    const char *all, *messages, *lang;
    bool posix;
  } cases[] = {
      {nullptr, nullptr, nullptr, true},        {"C", nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.UTF-8", true},      {nullptr, nullptr, "POSIX", true},
      {nullptr, "C.utf8", "de_DE.UTF-8", true}, {nullptr, nullptr, "en_US.UTF-8", false},
      {"de_DE.UTF-8", nullptr, "C", false},     {nullptr, nullptr, "C@euro", false},
      {nullptr, nullptr, "Catalan", false},     {"", nullptr, "C", false},
  };
  for (const Case& c : cases) {
    ScopedVariable all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(ClockFace::localeIsPOSIX(), c.posix)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace tidemark
