// A picture of the windows' history (`tidemark chart`): the percent used of each window, 0 to
// 100 % up the side, over the days of a period and on to the windows' coming resets across
// (at most half a period ahead).
// Per window, in its own colour of the palette: its readings as a line (a reading holds until
// the next, and drops to 0 at the reset that came between), each reset as a vertical mark, and
// for the current window, where it has a length, the even pace as a faint diagonal from its
// start to 100 % at its reset and the forecast (the pace rule) as a dashed line from the last
// reading to 100 % or to the reset. A legend names each window; without any reading the plot
// says how the history comes about.
//
// Pure: the caller reads history.jsonl, the snapshot and the clock. The dump of the laid-out
// picture names each part by component (ChartGrid, ChartDay, ChartNow, ChartLine,
// ChartReset, ChartPace, ChartForecast, ChartLegend, ChartNote) and each window's parts by its id.
#pragma once

#include <unicode/calendar.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/companion/History.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/support/Date.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"

namespace tidemark::widget::HistoryChart {

// The picture's size in points.
inline constexpr ui::Size size{720, 360};

struct Input {
  std::vector<HistoryPoint> history;  // the lines of history.jsonl, in any order
  std::optional<Snapshot> snapshot;   // the stored snapshot: lengths and the present reading
  std::vector<std::string> windows;   // the ids of the windows to draw, in order
  Date from;                          // the period's start
  Date now;                           // its end
  ui::ColorScheme scheme = ui::ColorScheme::light;
};

// The ids of the windows with lines taken in [from, now]: those the snapshot has in its order,
// then the others in the order they first appear.
std::vector<std::string> windowsIn(const std::vector<HistoryPoint>& history,
                                   const std::optional<Snapshot>& snapshot, Date from, Date now);
// Every id the snapshot or the history knows, in the same order.
std::vector<std::string> knownWindows(const std::vector<HistoryPoint>& history,
                                      const std::optional<Snapshot>& snapshot);

// The picture; `calendar` places the days (its time zone) and the locale names them, and
// `measurer` the legend's items on as few rows as their widths allow. A window's colour is the
// palette's at its place in knownWindows(), whichever windows are drawn.
ui::View view(const Input& input, const icu::Calendar& calendar, const ui::TextMeasurer& measurer);

// The picture laid out on its canvas.
ui::Box layout(const Input& input, const icu::Calendar& calendar, const ui::TextMeasurer& measurer,
               double pixelScale = 2);

}  // namespace tidemark::widget::HistoryChart
