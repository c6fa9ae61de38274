#include "apps/tidemark/front/PanelInput.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

#include "kit/companion/History.hpp"
#include "kit/status/StatusDocument.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

// Lines are written only when a percent changes, so the last hour of every window is far
// shorter than this; the whole file can be megabytes and is never read for one line.
constexpr std::uint64_t recentHistoryBytes = 256 << 10;
constexpr Seconds recentSpan{3600};

void readRecentHistory(const std::filesystem::path& folder, PanelLine::Input& in) {
  auto tail =
      FileTail::read(folder / History::fileName, recentHistoryBytes, FileTail::Links::refuse);
  if (!tail) return;
  std::istringstream lines(*tail);
  for (std::string line; std::getline(lines, line);) {
    auto point = History::decode(line);
    if (!point || point->at < in.now - recentSpan || point->at > in.now) continue;
    in.history[point->id].push_back({point->at, point->percent});
  }
}

}  // namespace

void readPanelInput(const std::filesystem::path& folder, PanelLine::Input& in) {
  SnapshotStore store(folder);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(store.url(), error))) {
    in.source = PanelLine::Source::missing;
  } else if (auto snapshot = store.read()) {
    in.source = PanelLine::Source::present;
    in.snapshot = std::move(*snapshot);
  } else {
    in.source = PanelLine::Source::damaged;
  }
  if (auto statuses = StatusDocument::read(folder)) in.issues = issues(statuses->statuses);
  readRecentHistory(folder, in);
}

std::optional<std::string> knownWindow(std::string_view chosen,
                                       const std::vector<std::string>& known) {
  for (const std::string& k : known)
    if (Text::equalIgnoringCase(k, chosen)) return k;
  return std::nullopt;
}

int nameUnknownWindows(const std::string& command, const std::vector<std::string>& chosen,
                       const std::vector<std::string>& known, bool listKnown) {
  int unknown = 0;
  for (const std::string& id : chosen) {
    if (knownWindow(id, known)) continue;
    ++unknown;
    std::cerr << command << ": --window " << Text::printable(id) << " is no known window";
    if (auto near = Text::closest(id, known))
      std::cerr << "; the closest is " << Text::printable(*near);
    if (listKnown) {
      std::cerr << "; the known ones: ";
      for (size_t i = 0; i < known.size(); ++i)
        std::cerr << (i ? ", " : "") << Text::printable(known[i]);
      if (known.empty()) std::cerr << "none yet";
    }
    std::cerr << "\n";
  }
  return unknown;
}

}  // namespace tidemark::cli
