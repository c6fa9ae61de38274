// history.jsonl: how each quota window's percent went, for the charts and the pace forecast.
// One compact JSON object per line, appended only when a window's percent changed since the
// file's last line for that window:
//
//   {"at":"2026-12-21T12:00:00Z","id":"codex|Weekly","percent":91,"resetsAt":"2026-12-25T11:00:00Z"}
//
// (`id` is UsageLimit::id(), `resetsAt` left out when the window has none). The file keeps 35
// days and stays under 8 MiB: older lines are trimmed by replacing the file atomically, so a
// reader sees the old lines or the trimmed ones. Age is not taken on trust from the clock alone:
// lines dated after `now` are kept (the clock that wrote them, or today's, is wrong), and after a
// gap of more than 35 days between lines (a clock that jumped forward, or a long absence) the
// 35 days before the gap are kept until the lines after it span 35 days themselves. Writers hold a
// lock on the file while they append or trim, so a daemon and a `tidemark refresh` never lose each
// other's lines. A damaged line (a crash mid-append, a hand edit, bytes that are no UTF-8) is
// skipped by readers and dropped by the next trim; it never spoils the lines around it. An append
// that fails (a full disk) is undone, and its lines are kept in memory and appended with the next
// record.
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

#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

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

  // Appends a line for each window whose percent differs from the last line of its id, with
  // the lines an earlier record could not write first. Creates the folder and the file when
  // missing. On a failure the file is left as it was.
  [[nodiscard]] std::error_code record(const std::vector<UsageLimit>& limits, Date now);
  // Trims when the file has grown past the size limit or was last trimmed over an hour ago.
  [[nodiscard]] std::error_code trimIfDue(Date now);

  // Drops lines older than 35 days (as the header says) and damaged lines, and the oldest lines
  // beyond three quarters of the size limit; the file is replaced only when something was
  // dropped.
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
  std::vector<HistoryPoint> unwritten_;  // lines a failed append still owes the file
  std::uint64_t size_ = 0;               // the file's size after the last append
  std::optional<Date> lastTrim_;
};

}  // namespace tidemark
