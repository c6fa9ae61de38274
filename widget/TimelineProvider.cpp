#include "widget/TimelineProvider.hpp"

#include "kit/companion/DaemonLock.hpp"
#include "kit/store/AppGroup.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "widget/SystemAppearance.hpp"
#include "widget/WidgetLog.hpp"

namespace tidemark::widget {

namespace {

// Without a document the empty state tells whether the companion is on its way to one.
bool companionRuns() {
  const auto container = AppGroup::container();
  return container && DaemonLock::running(*container);
}

}  // namespace

SnapshotEntry makeEntry(Date date, std::optional<Snapshot> snapshot,
                        std::optional<ui::ColorScheme> scheme, SnapshotEntry::Selection selection) {
  const bool waiting = !snapshot && companionRuns();
  return SnapshotEntry{
      date, std::move(snapshot), scheme, SystemAppearance::isDark(), std::move(selection), waiting};
}

SnapshotEntry::Selection selectionFor(const ConfigureTidemarkWidget& configuration) {
  SnapshotEntry::Selection selection;
  if (configuration.windows)
    for (const WindowEntity& w : *configuration.windows) selection.windowIDs.insert(w.id);
  selection.showsActive = configuration.showsActive;
  return selection;
}

namespace SnapshotProvider {
namespace {

// The stored document, read afresh; none without a shared container or a readable file.
std::optional<Snapshot> storedSnapshot() {
  auto store = SnapshotStore::shared();
  if (!store) return std::nullopt;
  return store->read();
}

}  // namespace

SnapshotEntry placeholder(const TimelineContext&) {
  const Date now = currentDate();
  return makeEntry(now, Snapshot::sample(now), std::nullopt, SnapshotEntry::Selection::all());
}

SnapshotEntry snapshot(const ConfigureTidemarkWidget& configuration,
                       const TimelineContext& context) {
  const Date now = currentDate();
  std::optional<Snapshot> shown = context.isPreview ? Snapshot::sample(now) : storedSnapshot();
  return makeEntry(now, std::move(shown), colorScheme(configuration.theme),
                   selectionFor(configuration));
}

Timeline timeline(const ConfigureTidemarkWidget& configuration, const TimelineContext& context) {
  const std::optional<Snapshot> stored = storedSnapshot();
  const auto scheme = colorScheme(configuration.theme);
  WidgetLog::logDefault(timelineLogCategory, [&] {
    return timelineLogLine(context.family, configuration.theme, configuration.chosenWindowCount(),
                           configuration.showsActive, stored.has_value());
  });
  const SnapshotEntry::Selection selection = selectionFor(configuration);
  Timeline result;
  for (int i = 0; i < timelineEntryCount; ++i) {
    // The clock is read anew for each entry, as is the system's appearance.
    const Date date = currentDate() + Seconds(i * timelineEntrySpacing);
    result.entries.push_back(makeEntry(date, stored, scheme, selection));
  }
  result.policy = ReloadPolicy::atEnd;
  return result;
}

std::string timelineLogLine(WidgetFamily family, WidgetThemeOption theme, long windowCount,
                            bool showsActive, bool hasSnapshot) {
  std::string line(familyName(family));
  line += ": theme=";
  line += rawValue(theme);
  line += " windows=" + std::to_string(windowCount);
  line += showsActive ? " active=true" : " active=false";
  line += hasSnapshot ? " snapshot=read" : " snapshot=none";
  return line;
}

}  // namespace SnapshotProvider

}  // namespace tidemark::widget
