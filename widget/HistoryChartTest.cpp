#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "tests/support/BoxQueries.hpp"
#include "widget/HistoryChart.hpp"

namespace tidemark::widget::HistoryChart {
namespace {

using namespace testing;

const Date now = dateFromSeconds(1'797'854'400);  // 2026-12-21T12:00:00Z, a Monday
constexpr double hour = 3600, day = 86400;

Date at(double seconds) {
  return now + Seconds(seconds);
}

std::unique_ptr<icu::Calendar> utc() {
  UErrorCode status = U_ZERO_ERROR;
  return std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"),
                                                  icu::Locale("en_GB"), status);
}

// Days are named as in Britain ("Tue 15") while a test runs.
class BritishDays {
 public:
  BritishDays() : saved_(icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
  }
  ~BritishDays() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

 private:
  icu::Locale saved_;
};

ui::Box laidOut(const Input& input) {
  static const ui::FixedMeasurer measurer;
  const BritishDays british;
  return layout(input, *utc(), measurer);
}

bool near(ui::Point a, ui::Point b) {
  return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6;
}

const ui::Box* part(const ui::Box& root, const std::string& component, const std::string& id) {
  for (const ui::Box* b : withComponent(root, component))
    if (b->id == id) return b;
  return nullptr;
}

std::vector<const ui::Box*> parts(const ui::Box& root, const std::string& component,
                                  const std::string& id) {
  std::vector<const ui::Box*> out;
  for (const ui::Box* b : withComponent(root, component))
    if (b->id == id) out.push_back(b);
  return out;
}

// The plot's edges, read off the grid lines at 0 % (the lowest) and 100 % (the highest).
struct Edges {
  double left = 0, right = 0, top = 0, bottom = 0;
};
Edges edges(const ui::Box& root) {
  Edges e{1e9, 0, 1e9, 0};
  for (const ui::Box* b : ui::allBoxes(root)) {
    if (b->component != "ChartGrid" || b->points.size() != 2 || b->points[0].y != b->points[1].y)
      continue;
    e.left = std::min(e.left, b->points[0].x);
    e.right = std::max(e.right, b->points[1].x);
    e.top = std::min(e.top, b->points[0].y);
    e.bottom = std::max(e.bottom, b->points[0].y);
  }
  return e;
}

HistoryPoint reading(double when, const std::string& id, double percent,
                     std::optional<double> resetsAt) {
  return {at(when), id, percent, resetsAt ? std::optional(at(*resetsAt)) : std::optional<Date>()};
}

// Codex's weekly window started over three days ago and runs to two days ahead; the last hour
// went from 70 to 80 %, so at 10 points an hour it is full in two hours, long before its reset.
// Claude's weekly window goes at a point an hour and lasts; its extra usage has no length and no
// reset.
Input aWeek() {
  Input in;
  in.from = now - Seconds(7 * day);
  in.now = now;
  for (double t = -7 * day; t < -3 * day; t += 12 * hour)
    in.history.push_back(reading(t, "codex|Weekly", 40 + t / day, -3 * day));
  in.history.push_back(reading(-2 * day, "codex|Weekly", 30, 2 * day));
  in.history.push_back(reading(-hour, "codex|Weekly", 70, 2 * day));
  in.history.push_back(reading(0, "codex|Weekly", 80, 2 * day));
  in.history.push_back(reading(-hour, "claude|Weekly", 19, day));
  in.history.push_back(reading(0, "claude|Weekly", 20, day));
  in.history.push_back(reading(-5 * day, "claude|Extra usage", 10, std::nullopt));
  in.history.push_back(reading(-day, "claude|Extra usage", 20, std::nullopt));
  Snapshot s;
  s.readAt = now;
  s.limits = {{Agent::claude, "Weekly", 20, at(day), 7 * day, std::nullopt},
              {Agent::claude, "Extra usage", 20, std::nullopt, std::nullopt, std::nullopt},
              {Agent::codex, "Weekly", 80, at(2 * day), 7 * day, std::nullopt}};
  in.snapshot = s;
  in.windows = windowsIn(in.history, in.snapshot, in.from, in.now);
  return in;
}

TEST(HistoryChart, AWeekWithOneResetItsPaceAndItsForecast) {
  const Input input = aWeek();
  ASSERT_EQ(input.windows,
            (std::vector<std::string>{"claude|Weekly", "claude|Extra usage", "codex|Weekly"}));
  const ui::Box chart = laidOut(input);
  const Edges e = edges(chart);
  // The axis runs from a week ago to the weekly window's reset, two days ahead.
  const auto x = [&](double t) { return e.left + (e.right - e.left) * (t + 7 * day) / (9 * day); };
  const auto y = [&](double p) { return e.bottom - (e.bottom - e.top) * p / 100; };

  // Its one past reset, three days ago, and its coming one, at the axis's end.
  const auto resets = parts(chart, "ChartReset", "codex|Weekly");
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_NEAR(resets[0]->points[0].x, x(-3 * day), 1e-6);
  EXPECT_EQ(resets[0]->points[0].y, e.top);
  EXPECT_EQ(resets[0]->points[1].y, e.bottom);
  EXPECT_NEAR(resets[1]->points[0].x, e.right, 1e-6);
  // The line drops to 0 at the reset and holds until the next reading.
  const auto& line = part(chart, "ChartLine", "codex|Weekly")->points;
  const auto drop = std::find_if(line.begin(), line.end(), [&](ui::Point p) {
    return near(p, {x(-3 * day), y(0)});
  });
  ASSERT_TRUE(drop != line.begin() && drop != line.end() && std::next(drop) != line.end());
  EXPECT_TRUE(near(*std::prev(drop), {x(-3 * day), y(36.5)}));
  EXPECT_TRUE(near(*std::next(drop), {x(-2 * day), y(0)}));

  // The even pace: from 0 at the window's start (five days ago, before the reset: 3 days ago)
  // to 100 % at the reset.
  const auto& pace = part(chart, "ChartPace", "codex|Weekly")->points;
  ASSERT_EQ(pace.size(), 2u);
  EXPECT_NEAR(pace[0].x, x(-5 * day), 1e-6);
  EXPECT_NEAR(pace[0].y, y(0), 1e-6);
  EXPECT_NEAR(pace[1].x, x(2 * day), 1e-6);
  EXPECT_NEAR(pace[1].y, y(100), 1e-6);

  // The forecast: from the last reading to 100 % two hours on, before the reset.
  const auto& forecast = part(chart, "ChartForecast", "codex|Weekly")->points;
  ASSERT_EQ(forecast.size(), 2u);
  EXPECT_NEAR(forecast[0].x, x(0), 1e-6);
  EXPECT_NEAR(forecast[0].y, y(80), 1e-6);
  EXPECT_NEAR(forecast[1].x, x(2 * hour), 1e-6);
  EXPECT_NEAR(forecast[1].y, y(100), 1e-6);
  EXPECT_FALSE(part(chart, "ChartForecast", "codex|Weekly")->stroke.dash.empty());

  // A window that lasts: the forecast ends at its reset, at the percent it reaches by then.
  const auto& lasts = part(chart, "ChartForecast", "claude|Weekly")->points;
  EXPECT_TRUE(near(lasts[0], {x(0), y(20)}));
  EXPECT_TRUE(near(lasts[1], {x(day), y(44)}));

  // A window without a length: its line, no pace, no forecast, no resets.
  EXPECT_NE(part(chart, "ChartLine", "claude|Extra usage"), nullptr);
  EXPECT_EQ(part(chart, "ChartPace", "claude|Extra usage"), nullptr);
  EXPECT_EQ(part(chart, "ChartForecast", "claude|Extra usage"), nullptr);
  EXPECT_EQ(part(chart, "ChartReset", "claude|Extra usage"), nullptr);

  // The legend names agent and window; every point lies inside the plot.
  EXPECT_NE(textBox(chart, "Codex · Weekly  80%"), nullptr);
  EXPECT_NE(textBox(chart, "Claude · Extra usage  20%"), nullptr);
  EXPECT_EQ(withComponent(chart, "ChartNote").size(), 0u);
  for (const ui::Box* b : ui::allBoxes(chart))
    for (const ui::Point& p :
         b->component.starts_with("Chart") ? b->points : std::vector<ui::Point>{}) {
      EXPECT_TRUE(p.x >= e.left - 1e-6 && p.x <= e.right + 1e-6) << b->component << " " << p.x;
      EXPECT_TRUE(p.y >= e.top - 1e-6 && p.y <= e.bottom + 6) << b->component << " " << p.y;
    }
}

TEST(HistoryChart, TheLegendWrapsOnlyWhereItsRowIsFull) {
  struct Case {
    std::string name;
    int windows;
    size_t rows;
  };
  // Each item is 136 points wide at the fixed measurer's advance, 18 apart: four to a row of 688
  // (three columns before).
  for (const Case& c : std::vector<Case>{{"four fit on one row", 4, 1},
                                         {"the fifth begins a second", 5, 2},
                                         {"nine need three", 9, 3}}) {
    Input in = aWeek();
    in.history.clear();
    for (int i = 0; i < c.windows; ++i)
      in.history.push_back(reading(-hour, "codex|Window " + std::to_string(i), 10, std::nullopt));
    in.windows = windowsIn(in.history, in.snapshot, in.from, in.now);
    const ui::Box chart = laidOut(in);
    auto items = withComponent(chart, "ChartLegend");
    ASSERT_EQ(items.size(), size_t(c.windows)) << c.name;
    std::set<double> rows;
    for (const ui::Box* b : items) rows.insert(b->frame.y);
    EXPECT_EQ(rows.size(), c.rows) << c.name;
    std::ranges::sort(items, {},
                      [](const ui::Box* b) { return std::pair(b->frame.y, b->frame.x); });
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_GE(items[i]->frame.x, 16 - 1e-6) << c.name;
      EXPECT_LE(items[i]->frame.maxX(), size.width - 16 + 1e-6) << c.name;
      if (i > 0 && items[i]->frame.y == items[i - 1]->frame.y) {
        EXPECT_LT(items[i - 1]->frame.maxX(), items[i]->frame.x) << c.name;
      }
    }
  }
}

TEST(HistoryChart, AWindowKeepsItsColourWhenDrawnAlone) {
  const Input all = aWeek();
  const ui::Box together = laidOut(all);
  for (const std::string& id : all.windows) {
    Input alone = all;
    alone.windows = {id};
    const ui::Box chart = laidOut(alone);
    ASSERT_NE(part(chart, "ChartLine", id), nullptr) << id;
    EXPECT_EQ(part(chart, "ChartLine", id)->color, part(together, "ChartLine", id)->color) << id;
  }
  // Every window drawn has a colour of its own.
  std::set<std::tuple<double, double, double>> colours;
  for (const std::string& id : all.windows) {
    const auto c = part(together, "ChartLine", id)->color.value_or(ui::Rgba{});
    colours.insert({c.red, c.green, c.blue});
  }
  EXPECT_EQ(colours.size(), all.windows.size());
}

TEST(HistoryChart, DaysAreNamedAtTheirMidnightsWithoutOverlapping) {
  for (int days : {1, 7, 35}) {
    Input input = aWeek();
    input.from = now - Seconds(days * day);
    const ui::Box chart = laidOut(input);
    auto names = withComponent(chart, "ChartDay");
    ASSERT_FALSE(names.empty()) << days;
    std::ranges::sort(names, {}, [](const ui::Box* b) { return b->frame.x; });
    for (size_t i = 1; i < names.size(); ++i)
      EXPECT_LE(names[i - 1]->frame.maxX(), names[i]->frame.x) << days;
  }
  // A week in UTC: the first name is the partial day of a week ago, then each midnight's.
  const ui::Box chart = laidOut(aWeek());
  EXPECT_NE(textBox(chart, "Tue 15"), nullptr);
  EXPECT_NE(textBox(chart, "Mon 21"), nullptr);
}

TEST(HistoryChart, WithoutHistoryThePictureSaysHowItComes) {
  Input input;
  input.from = now - Seconds(7 * day);
  input.now = now;
  input.windows = windowsIn(input.history, input.snapshot, input.from, input.now);
  const ui::Box chart = laidOut(input);
  EXPECT_TRUE(input.windows.empty());
  const auto note = withComponent(chart, "ChartNote");
  ASSERT_EQ(note.size(), 1u);
  EXPECT_NE(
      textBox(*note[0], "No history yet: the daemon records it as it runs (tidemark install)"),
      nullptr);
  EXPECT_TRUE(withComponent(chart, "ChartLine").empty());
  EXPECT_TRUE(withComponent(chart, "ChartLegend").empty());
}

}  // namespace
}  // namespace tidemark::widget::HistoryChart
