// The widget's definition and its timeline provider: what the host asks for entries, and the
// entries it gets back. The provider holds nothing between calls: every `snapshot` and
// `timeline` reads the shared store afresh, and every entry asks the system's appearance as it
// is made. The calls share nothing, so a host may make them from any thread at once.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/models/Snapshot.hpp"
#include "kit/support/Date.hpp"
#include "widget/SnapshotEntry.hpp"
#include "widget/WidgetConfiguration.hpp"
#include "widget/WidgetFamily.hpp"

namespace tidemark::widget {

// The one widget of the bundle.
struct UsageWidget {
  static constexpr std::string_view kind = "com.vantorix.Tidemark.usage";
  static constexpr std::string_view displayName = "Tidemark";
  static constexpr std::string_view description =
      "How much of each coding agent's quota is used, when it starts over, and what is running "
      "right now.";
  static constexpr std::array<WidgetFamily, 3> supportedFamilies = allFamilies;
};

// The extension's entry point: exactly one widget.
struct TidemarkWidgetBundle {
  static constexpr std::array<std::string_view, 1> widgetKinds = {UsageWidget::kind};
};

// An entry made now-ish: `systemIsDark` is SystemAppearance::isDark() at this call.
SnapshotEntry makeEntry(Date date, std::optional<Snapshot> snapshot,
                        std::optional<ui::ColorScheme> scheme, SnapshotEntry::Selection selection);

// The selection a configuration asks for: the chosen windows' ids (none chosen: every window)
// and its showsActive.
SnapshotEntry::Selection selectionFor(const ConfigureTidemarkWidget& configuration);

// What the host tells the provider about the widget it asks for.
struct TimelineContext {
  WidgetFamily family = WidgetFamily::small;
  bool isPreview = false;  // a quick look, e.g. in the widget gallery
};

// When the host asks for the next timeline: `atEnd`, once the last entry's date has passed.
enum class ReloadPolicy { atEnd };

struct Timeline {
  std::vector<SnapshotEntry> entries;
  ReloadPolicy policy = ReloadPolicy::atEnd;
};

inline constexpr std::string_view timelineLogCategory = "timeline";
inline constexpr int timelineEntryCount = 4;
inline constexpr double timelineEntrySpacing = 15 * 60;  // seconds between entries

namespace SnapshotProvider {

// One entry at once, reading nothing: the sample, every window, the system's scheme.
SnapshotEntry placeholder(const TimelineContext& context);
// One entry for a quick look: the sample in a preview, else the stored document or none.
SnapshotEntry snapshot(const ConfigureTidemarkWidget& configuration,
                       const TimelineContext& context);
// Four entries 900 seconds apart over the stored document (never the sample), reload at end.
// Logs one line, under the category "timeline", when the log takes default-level messages.
Timeline timeline(const ConfigureTidemarkWidget& configuration, const TimelineContext& context);

// The timeline's log line: "<size>: theme=<theme> windows=<count> active=<true|false>
// snapshot=<read|none>".
std::string timelineLogLine(WidgetFamily family, WidgetThemeOption theme, long windowCount,
                            bool showsActive, bool hasSnapshot);

}  // namespace SnapshotProvider

}  // namespace tidemark::widget
