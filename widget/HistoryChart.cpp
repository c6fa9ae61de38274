#include "widget/HistoryChart.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "kit/models/FormatICU.hpp"
#include "kit/models/Pace.hpp"
#include "kit/models/Presentation.hpp"
#include "widget/Palette.hpp"
#include "widget/WidgetConfiguration.hpp"

namespace tidemark::widget::HistoryChart {

namespace {

using ui::Color;
using ui::Point;
using ui::View;

constexpr double margin = 16;
constexpr double titleHeight = 16;
constexpr double legendRowHeight = 16;
constexpr double legendGap = 18;    // between one legend item and the next on its row
constexpr double legendMark = 14;   // the line's sample before each item's text
constexpr double labelColumn = 34;  // the percents left of the plot
constexpr double nowRow = 14;       // "now" above the plot
constexpr double dayRow = 19;       // the days below it
constexpr double resetTick = 5;     // a short window's reset, below the axis
constexpr double dayLabelWidth = 40;
constexpr Seconds oneDay{86400};
// Resets read this close together are one reset (a source that recomputes its reset from
// "seconds left" moves it by a few seconds at every reading).
constexpr Seconds sameReset{600};

// The plot's rectangle and the time it spans.
struct Plot {
  double left = 0, top = 0, width = 0, height = 0;
  Date start, end;

  double x(Date t) const {
    const double span = (end - start).count();
    const double share = span > 0 ? (t - start).count() / span : 0;
    return left + width * std::clamp(share, 0.0, 1.0);
  }
  double y(double percent) const {
    const double p = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
    return top + height * (1 - p / 100);
  }
  Point at(Date t, double percent) const { return {x(t), y(percent)}; }
};

// One window as the chart draws it.
struct Series {
  std::string id;
  std::string title;                  // "Codex · Weekly"
  std::vector<HistoryPoint> lines;    // its lines taken up to now, oldest first
  std::vector<HistoryPoint> shown;    // the readings the line goes through
  std::optional<UsageLimit> current;  // the window as it stands now, from the snapshot
  Color color;
};

View placed(View view, double x, double y) {
  return view.padding({.top = y, .leading = x});
}

std::optional<UsageLimit> limitWithID(const std::vector<UsageLimit>& limits,
                                      const std::string& id) {
  for (const UsageLimit& l : limits)
    if (l.id() == id) return l;
  return std::nullopt;
}

// The readings of the line: the last line before the period (held from its start, or 0 when its
// window had ended by then), the period's lines, and the snapshot's present reading.
std::vector<HistoryPoint> shownReadings(const std::vector<HistoryPoint>& lines,
                                        const std::optional<Snapshot>& snapshot,
                                        const std::string& id, Date start, Date now) {
  std::vector<HistoryPoint> out;
  for (const HistoryPoint& p : lines) {
    if (p.at >= start) {
      out.push_back(p);
    } else {
      HistoryPoint held = p;
      held.at = start;
      if (p.resetsAt && *p.resetsAt <= start) held.percent = 0;
      out = {held};
    }
  }
  if (snapshot && snapshot->readAt <= now && snapshot->readAt >= start &&
      (out.empty() || snapshot->readAt > out.back().at))
    if (auto limit = limitWithID(snapshot->limits, id))
      out.push_back({snapshot->readAt, id, limit->percentUsed, limit->resetsAt});
  return out;
}

Series seriesOf(const Input& in, const std::string& id, Date start, size_t index) {
  Series s;
  s.id = id;
  for (const HistoryPoint& p : in.history)
    if (p.id == id && p.at <= in.now) s.lines.push_back(p);
  std::ranges::stable_sort(s.lines, {}, &HistoryPoint::at);
  s.shown = shownReadings(s.lines, in.snapshot, id, start, in.now);
  if (in.snapshot) s.current = limitWithID(liveLimits(*in.snapshot, in.now), id);
  if (s.current)
    s.title = WindowEntity::from(*s.current).displayTitle();
  else if (auto entity = WindowEntity::fromID(id))
    s.title = entity->displayTitle();
  else
    s.title = id;
  s.color = WidgetPalette::series(index, in.scheme);
  return s;
}

// Each reading holds until the next; a reset that came between drops the line to 0 there.
std::vector<Point> stepLine(const Series& s, const Plot& plot) {
  std::vector<Point> out;
  const auto add = [&](Date t, double percent) {
    const Point p = plot.at(t, percent);
    if (out.empty() || out.back() != p) out.push_back(p);
  };
  for (size_t i = 0; i < s.shown.size(); ++i) {
    const HistoryPoint& cur = s.shown[i];
    if (i > 0) {
      const HistoryPoint& prev = s.shown[i - 1];
      if (prev.resetsAt && *prev.resetsAt >= prev.at && *prev.resetsAt <= cur.at) {
        add(*prev.resetsAt, prev.percent);
        add(*prev.resetsAt, 0);
        add(cur.at, 0);
      } else {
        add(cur.at, prev.percent);
      }
    }
    add(cur.at, cur.percent);
  }
  return out;
}

// The resets of the window inside the plot: those its lines name that have passed, and the
// coming one of the current window.
std::vector<Date> resets(const Series& s, const Plot& plot, Date now) {
  std::vector<Date> all;
  for (const HistoryPoint& p : s.lines)
    if (p.resetsAt && *p.resetsAt <= now) all.push_back(*p.resetsAt);
  if (s.current && s.current->resetsAt && *s.current->resetsAt > now)
    all.push_back(*s.current->resetsAt);
  std::ranges::sort(all);
  std::vector<Date> out;
  for (Date d : all)
    if (d >= plot.start && d <= plot.end && (out.empty() || d - out.back() > sameReset))
      out.push_back(d);
  return out;
}

// The part of the segment from a to b (in time and percent) that lies inside the plot's span.
std::optional<std::pair<Point, Point>> clipped(Date t0, double p0, Date t1, double p1,
                                               const Plot& plot) {
  if (t1 <= t0 || t1 < plot.start || t0 > plot.end) return std::nullopt;
  const auto percentAt = [&](Date t) { return p0 + (p1 - p0) * ((t - t0) / (t1 - t0)); };
  const Date a = std::max(t0, plot.start), b = std::min(t1, plot.end);
  return std::pair{plot.at(a, percentAt(a)), plot.at(b, percentAt(b))};
}

// The even pace of the current window: 0 at its start, 100 % at its reset.
std::optional<std::pair<Point, Point>> paceDiagonal(const Series& s, const Plot& plot) {
  if (!s.current || !s.current->resetsAt || !s.current->windowLength ||
      !(*s.current->windowLength > 0))
    return std::nullopt;
  const Date reset = *s.current->resetsAt;
  return clipped(reset - Seconds(*s.current->windowLength), 0, reset, 100, plot);
}

// The forecast from the last reading: to 100 % when the window runs out before its reset, else
// to the percent it reaches by the reset at the same rate.
std::optional<std::pair<Point, Point>> forecastLine(const Series& s, const Plot& plot, Date now) {
  if (!s.current || !s.current->resetsAt) return std::nullopt;
  std::vector<PercentReading> readings;
  for (const HistoryPoint& p : s.lines) readings.push_back({p.at, p.percent});
  const auto p = pace(*s.current, readings, now);
  if (!p || p->forecast == Pace::Forecast::unknown) return std::nullopt;
  const Date from = s.shown.empty() ? now : std::min(s.shown.back().at, now);
  const double used = s.current->percentUsed;
  if (p->forecast == Pace::Forecast::runsOut && p->runsOutAt)
    return clipped(from, used, std::max(*p->runsOutAt, from), 100, plot);
  const Date reset = *s.current->resetsAt;
  const double atReset = used + p->rate.value_or(0) * (reset - now).count();
  return clipped(from, used, reset, std::clamp(atReset, used, 100.0), plot);
}

// Where the axis ends: now, or the latest coming reset of a drawn window (so the pace and the
// forecast show where they lead), but never further ahead than half the period: the past keeps
// two thirds of the picture, and what lies beyond is cut at the edge.
Date axisEnd(const std::vector<Series>& series, Date from, Date now) {
  Date end = now;
  for (const Series& s : series)
    if (s.current && s.current->resetsAt) end = std::max(end, *s.current->resetsAt);
  return std::min(end, now + (now - from) / 2);
}

// The midnights of `calendar` in (from, to].
std::vector<Date> midnights(Date from, Date to, const icu::Calendar& calendar) {
  std::vector<Date> out;
  std::unique_ptr<icu::Calendar> c(calendar.clone());
  if (!c) return out;
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(secondsSince1970(from) * 1000.0, status);
  c->set(UCAL_HOUR_OF_DAY, 0);
  c->set(UCAL_MINUTE, 0);
  c->set(UCAL_SECOND, 0);
  c->set(UCAL_MILLISECOND, 0);
  for (int guard = 0; guard < 800 && U_SUCCESS(status); ++guard) {
    const Date d = dateFromSeconds(c->getTime(status) / 1000.0);
    if (U_FAILURE(status) || d > to) break;
    if (d > from) out.push_back(d);
    c->add(UCAL_DATE, 1, status);
  }
  return out;
}

View path(std::vector<Point> points, ui::Stroke stroke, Color color) {
  return ui::Path(std::move(points), std::move(stroke), color);
}

View segment(const std::pair<Point, Point>& s, ui::Stroke stroke, Color color) {
  return path({s.first, s.second}, std::move(stroke), color);
}

View label(std::string text, double width, double height, ui::Alignment alignment,
           ui::TextStyle style, Color color) {
  return ui::Text(std::move(text))
      .font(style)
      .foreground(color)
      .lineLimit(1)
      .frame({.width = width, .height = height, .alignment = alignment});
}

std::string titleText(Date from, Date now) {
  const long days = std::lround((now - from) / oneDay);
  if (days <= 1) return "Quota use over the last day";
  return "Quota use over the last " + std::to_string(days) + " days";
}

// The grid: a line at every quarter with its percent, one at every midnight with the day's name
// beside it (every so many days when they are close together).
void addGrid(std::vector<View>& out, const Plot& plot, const icu::Calendar& calendar) {
  const Color grid = Color::primary().withOpacity(0.1);
  for (int p = 0; p <= 100; p += 25) {
    out.push_back(path({plot.at(plot.start, p), plot.at(plot.end, p)}, {.width = 1}, grid)
                      .component("ChartGrid"));
    out.push_back(placed(label(Format::percent(p), labelColumn - 6, 12, ui::Alignment::trailing(),
                               ui::TextStyles::caption2(), Color::secondary()),
                         plot.left - labelColumn, plot.y(p) - 6));
  }
  const double dayWidth = plot.width * (oneDay / (plot.end - plot.start));
  const int every =
      std::max(1, static_cast<int>(std::ceil(dayWidth > 0 ? dayLabelWidth / dayWidth : 1)));
  const std::vector<Date> days = midnights(plot.start, plot.end, calendar);
  const double below = plot.top + plot.height + resetTick + 1;
  for (size_t i = 0; i < days.size(); ++i) {
    const double x = plot.x(days[i]);
    out.push_back(path({{x, plot.top}, {x, plot.top + plot.height}}, {.width = 1}, grid)
                      .component("ChartGrid"));
    const double room = plot.left + plot.width - x;
    if (i % every != 0 || room < dayLabelWidth) continue;
    out.push_back(
        placed(label(Format::day(days[i], calendar), std::min(every * dayWidth, room) - 3, 12,
                     ui::Alignment::leading(), ui::TextStyles::caption2(), Color::secondary())
                   .component("ChartDay"),
               x + 3, below));
  }
  // The first, partial day is named at the axis's start when there is room before its midnight.
  const double first = days.empty() ? plot.left + plot.width : plot.x(days.front());
  if (first - plot.left >= dayLabelWidth + 3)
    out.push_back(
        placed(label(Format::day(plot.start, calendar), first - plot.left - 3, 12,
                     ui::Alignment::leading(), ui::TextStyles::caption2(), Color::secondary())
                   .component("ChartDay"),
               plot.left + 3, below));
}

void addNow(std::vector<View>& out, const Plot& plot, Date now) {
  if (plot.end <= now) return;
  const double x = plot.x(now);
  out.push_back(path({{x, plot.top}, {x, plot.top + plot.height}}, {.width = 1, .dash = {2, 2}},
                     Color::tertiary())
                    .component("ChartNow"));
  out.push_back(placed(
      label("now", 40, 12, ui::Alignment::center(), ui::TextStyles::caption2(), Color::secondary()),
      x - 20, plot.top - nowRow));
}

void addSeries(std::vector<View>& out, const Series& s, const Plot& plot, Date now) {
  // A window shorter than a day (or, without a known length, one whose resets come less than a
  // day apart) starts over too often for marks across the plot: its resets are ticks below the
  // axis.
  const std::vector<Date> marks = resets(s, plot, now);
  bool ticks = false;
  if (s.current && s.current->windowLength)
    ticks = *s.current->windowLength < oneDay.count();
  else
    for (size_t i = 1; i < marks.size(); ++i) ticks = ticks || marks[i] - marks[i - 1] < oneDay;
  const double bottom = plot.top + plot.height;
  for (Date reset : marks) {
    const double x = plot.x(reset);
    out.push_back(
        (ticks ? path({{x, bottom}, {x, bottom + resetTick}}, {.width = 1}, s.color)
               : path({{x, plot.top}, {x, bottom}}, {.width = 1}, s.color.withOpacity(0.35)))
            .component("ChartReset")
            .id(s.id));
  }
  if (auto diagonal = paceDiagonal(s, plot))
    out.push_back(
        segment(*diagonal, {.width = 1}, s.color.withOpacity(0.4)).component("ChartPace").id(s.id));
  if (auto forecast = forecastLine(s, plot, now))
    out.push_back(segment(*forecast, {.width = 1.5, .dash = {5, 3}}, s.color)
                      .component("ChartForecast")
                      .id(s.id));
  const std::vector<Point> line = stepLine(s, plot);
  if (line.size() > 1)
    out.push_back(path(line, {.width = 1.75}, s.color).component("ChartLine").id(s.id));
  if (!line.empty()) {
    const Point last = line.back();
    out.push_back(
        placed(ui::Circle(s.color).frame({.width = 5, .height = 5}), last.x - 2.5, last.y - 2.5));
  }
}

std::string legendText(const Series& s) {
  std::string text = s.title;
  if (s.current)
    text += "  " + Format::percent(s.current->percentUsed);
  else if (!s.shown.empty())
    text += "  " + Format::percent(s.shown.back().percent);
  return text;
}

View legendItem(const Series& s, double width) {
  return ui::HStack({.spacing = 6}, {path({{0, 4}, {legendMark, 4}}, {.width = 2}, s.color)
                                         .frame({.width = legendMark, .height = 8}),
                                     ui::Text(legendText(s))
                                         .font(ui::TextStyles::caption())
                                         .foreground(Color::primary())
                                         .lineLimit(1)})
      .frame({.width = width, .height = legendRowHeight, .alignment = ui::Alignment::leading()})
      .component("ChartLegend")
      .id(s.id);
}

// Where each legend item goes, at its own width: one row after the other, a new row only for
// an item that no longer fits on the row begun (one wider than a whole row is cut to it).
struct LegendPlace {
  double x = 0, y = 0, width = 0;
};
std::vector<LegendPlace> legendPlaces(const std::vector<Series>& series, double rowWidth,
                                      const ui::TextMeasurer& measurer) {
  std::vector<LegendPlace> places;
  double x = 0, y = 0;
  for (const Series& s : series) {
    const std::string text = legendText(s);
    const ui::TextStyle style = ui::TextStyles::caption();
    const double textWidth =
        measurer.measure({.text = text, .style = style, .size = style.size, .lineLimit = 1}).width;
    const double width = std::min(legendMark + 6 + std::ceil(textWidth), rowWidth);
    if (x > 0 && x + width > rowWidth) {
      x = 0;
      y += legendRowHeight;
    }
    places.push_back({x, y, width});
    x += width + legendGap;
  }
  return places;
}

}  // namespace

std::vector<std::string> windowsIn(const std::vector<HistoryPoint>& history,
                                   const std::optional<Snapshot>& snapshot, Date from, Date now) {
  std::vector<std::string> found;
  for (const HistoryPoint& p : history)
    if (p.at >= from && p.at <= now && std::ranges::find(found, p.id) == found.end())
      found.push_back(p.id);
  std::vector<std::string> out;
  if (snapshot)
    for (const UsageLimit& l : snapshot->limits)
      if (std::ranges::find(found, l.id()) != found.end() &&
          std::ranges::find(out, l.id()) == out.end())
        out.push_back(l.id());
  for (const std::string& id : found)
    if (std::ranges::find(out, id) == out.end()) out.push_back(id);
  return out;
}

std::vector<std::string> knownWindows(const std::vector<HistoryPoint>& history,
                                      const std::optional<Snapshot>& snapshot) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& id) {
    if (std::ranges::find(out, id) == out.end()) out.push_back(id);
  };
  if (snapshot)
    for (const UsageLimit& l : snapshot->limits) add(l.id());
  for (const HistoryPoint& p : history) add(p.id);
  return out;
}

View view(const Input& in, const icu::Calendar& calendar, const ui::TextMeasurer& measurer) {
  // A window's colour follows its place among every window known, not among those drawn: it
  // keeps its colour when drawn alone.
  const std::vector<std::string> known = knownWindows(in.history, in.snapshot);
  std::vector<Series> series;
  for (const std::string& id : in.windows) {
    const auto at = std::ranges::find(known, id);
    const size_t index =
        at != known.end() ? size_t(at - known.begin()) : known.size() + series.size();
    series.push_back(seriesOf(in, id, in.from, index));
  }

  // 1. Where things go: the title, the legend's rows, the plot.
  const auto legend = legendPlaces(series, size.width - 2 * margin, measurer);
  const int rows = legend.empty() ? 0 : int(legend.back().y / legendRowHeight) + 1;
  const double legendTop = margin + titleHeight + 4;
  Plot plot;
  plot.left = margin + labelColumn;
  plot.width = size.width - margin - plot.left;
  plot.top = legendTop + rows * legendRowHeight + 4 + nowRow;
  plot.height = size.height - margin - dayRow - plot.top;
  plot.start = in.from;
  plot.end = axisEnd(series, in.from, in.now);

  // 2. The ground, the title and the legend.
  std::vector<View> layers;
  layers.push_back(ui::Rectangle(WidgetPalette::ground(in.scheme))
                       .frame({.width = size.width, .height = size.height}));
  layers.push_back(placed(label(titleText(in.from, in.now), size.width - 2 * margin, titleHeight,
                                ui::Alignment::leading(),
                                ui::TextStyles::caption() | ui::Weight::semibold, Color::primary()),
                          margin, margin));
  for (size_t i = 0; i < series.size(); ++i)
    layers.push_back(placed(legendItem(series[i], legend[i].width), margin + legend[i].x,
                            legendTop + legend[i].y));

  // 3. The grid and the present, then each window's marks and line.
  addGrid(layers, plot, calendar);
  addNow(layers, plot, in.now);
  bool anyReading = false;
  for (const Series& s : series) {
    addSeries(layers, s, plot, in.now);
    anyReading = anyReading || !s.shown.empty();
  }

  // 4. Without a reading, what brings them.
  if (!anyReading) {
    const std::string note =
        in.history.empty() ? "No history yet: the daemon records it as it runs (tidemark install)"
                           : "No readings in this period";
    layers.push_back(placed(ui::Text(note)
                                .font(ui::TextStyles::caption())
                                .foreground(Color::secondary())
                                .multilineTextAlignment(ui::TextAlignment::center)
                                .frame({.width = plot.width, .height = plot.height})
                                .component("ChartNote"),
                            plot.left, plot.top));
  }
  return ui::ZStack(ui::Alignment::topLeading(), std::move(layers))
      .frame({.width = size.width, .height = size.height, .alignment = ui::Alignment::topLeading()})
      .component("HistoryChart");
}

ui::Box layout(const Input& input, const icu::Calendar& calendar, const ui::TextMeasurer& measurer,
               double pixelScale) {
  return ui::layout(view(input, calendar, measurer), size, measurer,
                    {.scheme = input.scheme, .pixelScale = pixelScale});
}

}  // namespace tidemark::widget::HistoryChart
