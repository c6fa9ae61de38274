#include "widget/Layouts.hpp"

#include <algorithm>

#include "kit/models/Agent.hpp"
#include "widget/Components.hpp"
#include "widget/Palette.hpp"
#include "kit/models/Presentation.hpp"

namespace tidemark::widget {

using namespace ui;

namespace {

VStackOptions leading(double spacing) {
  return {.alignment = HorizontalAlignment::leading, .spacing = spacing};
}

View filling(View view) {
  return view.frame(
      {.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

// A layout's view, in a frame of its own that carries the layout's name.
View named(View view, std::string name) {
  return filling(std::move(view)).component(std::move(name));
}

}  // namespace

Size widgetSize(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return {170, 170};
    case WidgetFamily::large:
      return {364, 382};
    case WidgetFamily::medium:
      break;
  }
  return {364, 170};
}

std::vector<UsageLimit> Rows::fit(std::span<const UsageLimit> limits, int budget) {
  if (budget >= 0 && limits.size() <= static_cast<size_t>(budget))
    return {limits.begin(), limits.end()};
  std::vector<UsageLimit> fitted;
  for (Agent agent : allAgents) {
    const UsageLimit* fullest = nullptr;
    for (const UsageLimit& limit : limits)
      if (limit.agent == agent && (!fullest || limit.percentUsed > fullest->percentUsed))
        fullest = &limit;
    if (fullest) fitted.push_back(*fullest);
  }
  return fitted;
}

ColorScheme schemeOf(const SnapshotEntry& entry) {
  if (entry.scheme) return *entry.scheme;
  return entry.systemIsDark ? ColorScheme::dark : ColorScheme::light;
}

View WidgetRoot(const SnapshotEntry& entry, WidgetFamily family) {
  const ColorScheme scheme = schemeOf(entry);
  const Size size = widgetSize(family);
  return named(UsageWidgetView(entry, family, scheme), "UsageWidgetView")
      .padding(contentMargin)
      .frame({.width = size.width, .height = size.height})
      .background(RoundedRectangle(containerRadius, WidgetPalette::ground(scheme)))
      .component("WidgetRoot");
}

View UsageWidgetView(const SnapshotEntry& entry, WidgetFamily family, ColorScheme scheme) {
  if (!entry.snapshot) return NothingYet(entry.companionRuns);
  const Snapshot& snapshot = *entry.snapshot;
  const Date now = entry.date;
  std::vector<UsageLimit> limits;
  for (const UsageLimit& limit : liveLimits(snapshot, now))
    if (entry.selection.keeps(limit)) limits.push_back(limit);
  switch (family) {
    case WidgetFamily::small:
      return SmallView(limits, !entry.selection.windowIDs.empty(), snapshot, now, scheme);
    case WidgetFamily::large: {
      std::vector<Conversation> conversations;
      if (entry.selection.showsActive)
        for (const Conversation& c : snapshot.conversations)
          if (std::any_of(limits.begin(), limits.end(),
                          [&](const UsageLimit& l) { return l.agent == c.agent; }))
            conversations.push_back(c);
      return LargeView(limits, conversations, snapshot, now, scheme);
    }
    case WidgetFamily::medium:
      break;
  }
  return MediumView(limits, snapshot, now, scheme);
}

View SmallView(std::span<const UsageLimit> limits, bool chosen, const Snapshot& snapshot, Date now,
               ColorScheme scheme) {
  View content;
  if (limits.empty())
    content = Empty(snapshot, now);
  else if (limits.size() == 1)
    content = WindowCard(limits.front(), snapshot, now, 1, scheme);
  else if (chosen && limits.size() <= 3)
    content = Blocks(limits, snapshot, now, scheme);
  else
    content = Blocks(Rows::fit(limits, 0), snapshot, now, scheme);
  return named(std::move(content), "SmallView");
}

View MediumView(std::span<const UsageLimit> limits, const Snapshot& snapshot, Date now,
                ColorScheme scheme) {
  if (limits.empty()) return named(Empty(snapshot, now), "MediumView");
  if (limits.size() == 1)
    return named(WindowCard(limits.front(), snapshot, now, 1.4, scheme), "MediumView");
  // The stale note takes the room of one row.
  const bool noted = staleNote(snapshot, now).has_value();
  return named(VStack(leading(6), {Note(snapshot, now),
                                   Groups(Rows::fit(limits, noted ? 4 : 5), now, false, 6, scheme),
                                   Spacer(0)}),
               "MediumView");
}

View LargeView(std::span<const UsageLimit> limits, std::span<const Conversation> conversations,
               const Snapshot& snapshot, Date now, ColorScheme scheme) {
  if (limits.empty()) return named(Empty(snapshot, now), "LargeView");
  if (limits.size() == 1) {
    const auto shown = conversations.first(std::min<size_t>(conversations.size(), 6));
    return named(
        VStack(leading(12),
               {WindowCard(limits.front(), snapshot, now, 2, scheme).frame({.maxHeight = 150}),
                Active(shown, 12, scheme), Spacer(0)}),
        "LargeView");
  }
  // The stale note takes the room of one conversation.
  const std::vector<UsageLimit> fitted = Rows::fit(limits, 6);
  const int noted = staleNote(snapshot, now) ? 1 : 0;
  const size_t k =
      static_cast<size_t>(std::clamp(10 - static_cast<int>(fitted.size()) - noted, 1, 4));
  const auto shown = conversations.first(std::min(conversations.size(), k));
  return named(VStack(leading(8), {Note(snapshot, now), Groups(fitted, now, true, 8, scheme),
                                   Active(shown, 8, scheme), Spacer(0)}),
               "LargeView");
}

View Empty(const Snapshot& snapshot, Date now) {
  const auto note = staleNote(snapshot, now);
  return filling(
             VStack(
                 leading(4),
                 {ui::Text("Nothing reported yet")
                      .font(TextStyles::caption())
                      .foreground(Color::secondary()),
                  note ? ui::Text(*note).font(TextStyles::caption2()).foreground(Color::tertiary())
                       : View()}))
      .component("Empty");
}

Box layoutWidget(const SnapshotEntry& entry, WidgetFamily family, const TextMeasurer& measurer,
                 double pixelScale) {
  return layout(WidgetRoot(entry, family), widgetSize(family), measurer,
                {schemeOf(entry), pixelScale});
}

}  // namespace tidemark::widget
