// history.jsonl: how each quota window's percent went, for the charts and the pace forecast.
// One compact JSON object per line, appended only when a window's percent changed since the
// file's last line for that window:
//
//   {"at":"2026-12-21T12:00:00Z","id":"codex|Weekly","percent":91,"resetsAt":"2026-12-25T11:00:00Z"}
//
// (`id` is UsageLimit::id(), `resetsAt` left out when the window has none). The file keeps 35
// days and stays under 8 MiB: older lines are trimmed by replacing the file atomically, so a
// reader sees the old lines or the trimmed ones. Writers hold a lock on the file while they
// append or trim, so a daemon and a `tidemark refresh` never lose each other's lines. A damaged
// line (a crash mid-append, a hand edit) is skipped by readers and dropped by the next trim;
// it never spoils the lines around it.
//
// Threading: one History per thread; any number of processes may use the file at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/support/Date.hpp"
#include "kit/models/UsageLimit.hpp"

namespace tidemark {

// One line of the history.
struct HistoryPoint {
  Date at;                       // when the percent was read
  std::string id;                // the window's id ("codex|Weekly")
  double percent = 0;            // percent used, 0 to 100
  std::optional<Date> resetsAt;  // when the window starts over

  bool operator==(const HistoryPoint&) const = default;
};
void PrintTo(const HistoryPoint& point, std::ostream* os);

class History {
 public:
  static constexpr std::string_view fileName = "history.jsonl";
  static constexpr std::chrono::days keptFor{35};
  static constexpr std::uint64_t sizeLimit = 8 << 20;

  // The history in `folder` (the state folder), which need not exist yet.
  explicit History(const std::filesystem::path& folder);
  const std::filesystem::path& file() const { return file_; }

  // Appends a line for each window whose percent differs from the last line of its id, then
  // trims the file when it has grown past the size limit or was last trimmed over an hour ago.
  // Creates the folder and the file when missing.
  [[nodiscard]] std::error_code record(const std::vector<UsageLimit>& limits, Date now);

  // Drops lines older than 35 days and damaged lines, and the oldest lines beyond three quarters
  // of the size limit; the file is replaced only when something was dropped.
  [[nodiscard]] std::error_code trim(Date now);

  // The readable lines of window `id` taken in [from, to], oldest first.
  std::vector<HistoryPoint> points(std::string_view id, Date from, Date to) const;
  // Every readable line, in file order.
  std::vector<HistoryPoint> all() const;

  // One line's text (without the line feed); absent when a date has no document form.
  static std::optional<std::string> encode(const HistoryPoint& point);
  // The point of one line; absent for a damaged line.
  static std::optional<HistoryPoint> decode(std::string_view line);

 private:
  std::filesystem::path file_;
  // The last percent of each id in the file, loaded on the first record.
  std::optional<std::map<std::string, double>> lastPercent_;
  std::optional<Date> lastTrim_;
};

}  // namespace tidemark
