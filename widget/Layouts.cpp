#include "widget/Layouts.hpp"

#include <algorithm>
#include <utility>

#include "kit/models/Agent.hpp"
#include "kit/models/Presentation.hpp"
#include "widget/Components.hpp"
#include "widget/Palette.hpp"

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

// The room inside the content margins.
Size contentRoom(WidgetFamily family) {
  const Size size = widgetSize(family);
  return {size.width - 2 * contentMargin, size.height - 2 * contentMargin};
}

// Whether `content`, laid out in `room`, is no taller than the room: a stack short of room
// still answers the height its children need.
bool fitsIn(const View& content, Size room, const TextMeasurer& measurer) {
  const double pixel = 0.5;  // the snapping of the default pixel scale
  return layout(content, room, measurer).frame.height <= room.height + pixel / 2;
}

// The agents of `limits`, each once, in the order of their first window.
std::vector<Agent> agentsIn(std::span<const UsageLimit> limits) {
  std::vector<Agent> agents;
  for (const UsageLimit& limit : limits)
    if (std::ranges::find(agents, limit.agent) == agents.end()) agents.push_back(limit.agent);
  return agents;
}

std::vector<Agent> inCatalogueOrder(std::span<const UsageLimit> limits) {
  std::vector<Agent> agents;
  for (Agent agent : allAgents)
    if (std::ranges::any_of(limits, [&](const UsageLimit& l) { return l.agent == agent; }))
      agents.push_back(agent);
  return agents;
}

// The fit of `fit(usual)` spacing, or of `closer` spacing where that leaves fewer agents out;
// with the spacing it takes.
template <typename Fit>
std::pair<Rows::Fitted, double> closedUp(const Fit& fit, double usual, double closer) {
  Rows::Fitted fitted = fit(usual);
  if (fitted.leftOut > 0)
    if (Rows::Fitted close = fit(closer); close.leftOut < fitted.leftOut) return {close, closer};
  return {fitted, usual};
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

Rows::Fitted Rows::fitInto(std::span<const UsageLimit> limits, int budget, const Room& room) {
  std::vector<UsageLimit> preferred = fit(limits, budget);
  if (room(preferred, 0)) return {preferred, inCatalogueOrder(preferred), 0};
  std::vector<UsageLimit> ranked = fit(limits, 0);
  if (ranked != preferred && room(ranked, 0)) return {ranked, inCatalogueOrder(ranked), 0};
  std::ranges::stable_sort(ranked, std::ranges::greater{}, &UsageLimit::percentUsed);
  size_t shown = ranked.size() > 1 ? ranked.size() - 1 : ranked.size();
  while (shown > 1 && !room(std::span(ranked).first(shown), ranked.size() - shown)) --shown;
  const size_t leftOut = ranked.size() - shown;
  ranked.resize(shown);
  return {ranked, agentsIn(ranked), leftOut};
}

ColorScheme schemeOf(const SnapshotEntry& entry) {
  if (entry.scheme) return *entry.scheme;
  return entry.systemIsDark ? ColorScheme::dark : ColorScheme::light;
}

View WidgetRoot(const SnapshotEntry& entry, WidgetFamily family, const TextMeasurer& measurer) {
  const ColorScheme scheme = schemeOf(entry);
  const Size size = widgetSize(family);
  return named(UsageWidgetView(entry, family, scheme, measurer), "UsageWidgetView")
      .padding(contentMargin)
      .frame({.width = size.width, .height = size.height})
      .background(RoundedRectangle(containerRadius, WidgetPalette::ground(scheme)))
      .component("WidgetRoot");
}

View UsageWidgetView(const SnapshotEntry& entry, WidgetFamily family, ColorScheme scheme,
                     const TextMeasurer& measurer) {
  if (!entry.snapshot) return NothingYet(entry.companionRuns);
  const Snapshot& snapshot = *entry.snapshot;
  const Date now = entry.date;
  std::vector<UsageLimit> limits;
  for (const UsageLimit& limit : liveLimits(snapshot, now))
    if (entry.selection.keeps(limit)) limits.push_back(limit);
  switch (family) {
    case WidgetFamily::small:
      return SmallView(limits, !entry.selection.windowIDs.empty(), snapshot, now, scheme, measurer);
    case WidgetFamily::large: {
      std::vector<Conversation> conversations;
      if (entry.selection.showsActive)
        for (const Conversation& c : snapshot.conversations)
          if (std::any_of(limits.begin(), limits.end(),
                          [&](const UsageLimit& l) { return l.agent == c.agent; }))
            conversations.push_back(c);
      return LargeView(limits, conversations, snapshot, now, scheme, measurer);
    }
    case WidgetFamily::medium:
      break;
  }
  return MediumView(limits, snapshot, now, scheme, measurer);
}

View SmallView(std::span<const UsageLimit> limits, bool chosen, const Snapshot& snapshot, Date now,
               ColorScheme scheme, const TextMeasurer& measurer) {
  View content;
  if (limits.empty()) {
    content = Empty(snapshot, now);
  } else if (limits.size() == 1) {
    content = WindowCard(limits.front(), snapshot, now, 1, scheme);
  } else if (chosen && limits.size() <= 3) {
    content = Blocks(limits, snapshot, now, scheme);
  } else {
    // One block per agent, as many as the widget holds, closer together where that shows more.
    auto fit = [&](double spacing) {
      return Rows::fitInto(limits, 0, [&](auto shown, size_t leftOut) {
        return fitsIn(Blocks(shown, snapshot, now, scheme, leftOut, spacing),
                      contentRoom(WidgetFamily::small), measurer);
      });
    };
    const auto [fitted, spacing] = closedUp(fit, 7, 4);
    content = Blocks(fitted.limits, snapshot, now, scheme, fitted.leftOut, spacing);
  }
  return named(std::move(content), "SmallView");
}

View MediumView(std::span<const UsageLimit> limits, const Snapshot& snapshot, Date now,
                ColorScheme scheme, const TextMeasurer& measurer) {
  if (limits.empty()) return named(Empty(snapshot, now), "MediumView");
  if (limits.size() == 1)
    return named(WindowCard(limits.front(), snapshot, now, 1.4, scheme), "MediumView");
  auto rows = [&](std::span<const UsageLimit> shown, std::span<const Agent> agents, size_t leftOut,
                  double spacing) {
    return VStack(leading(6),
                  {Note(snapshot, now), Groups(shown, agents, now, false, spacing, scheme),
                   More(leftOut), Spacer(0)});
  };
  // The stale note takes the room of one row.
  const bool noted = staleNote(snapshot, now).has_value();
  auto fit = [&](double spacing) {
    return Rows::fitInto(limits, noted ? 4 : 5, [&](auto shown, size_t leftOut) {
      return fitsIn(rows(shown, agentsIn(shown), leftOut, spacing),
                    contentRoom(WidgetFamily::medium), measurer);
    });
  };
  // Every row names its agent, so the panels may close up where that leaves fewer out.
  const auto [fitted, spacing] = closedUp(fit, 6, 3);
  return named(rows(fitted.limits, fitted.agents, fitted.leftOut, spacing), "MediumView");
}

View LargeView(std::span<const UsageLimit> limits, std::span<const Conversation> conversations,
               const Snapshot& snapshot, Date now, ColorScheme scheme,
               const TextMeasurer& measurer) {
  if (limits.empty()) return named(Empty(snapshot, now), "LargeView");
  if (limits.size() == 1) {
    const auto shown = conversations.first(std::min<size_t>(conversations.size(), 6));
    return named(
        VStack(leading(12),
               {WindowCard(limits.front(), snapshot, now, 2, scheme).frame({.maxHeight = 150}),
                Active(shown, 12, scheme), Spacer(0)}),
        "LargeView");
  }
  auto content = [&](std::span<const UsageLimit> shown, std::span<const Agent> agents,
                     size_t leftOut, size_t k) {
    return VStack(
        leading(8),
        {Note(snapshot, now), Groups(shown, agents, now, true, 8, scheme), More(leftOut),
         Active(conversations.first(std::min(conversations.size(), k)), 8, scheme), Spacer(0)});
  };
  const Size room = contentRoom(WidgetFamily::large);
  // The windows come first: they keep room for one conversation, the rest is the list's.
  const Rows::Fitted fitted = Rows::fitInto(limits, 6, [&](auto shown, size_t leftOut) {
    return fitsIn(content(shown, agentsIn(shown), leftOut, 1), room, measurer);
  });
  // The stale note takes the room of one conversation.
  const int noted = staleNote(snapshot, now) ? 1 : 0;
  size_t k =
      static_cast<size_t>(std::clamp(10 - static_cast<int>(fitted.limits.size()) - noted, 1, 4));
  while (k > 1 && !fitsIn(content(fitted.limits, fitted.agents, fitted.leftOut, k), room, measurer))
    --k;
  return named(content(fitted.limits, fitted.agents, fitted.leftOut, k), "LargeView");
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
  return layout(WidgetRoot(entry, family, measurer), widgetSize(family), measurer,
                {schemeOf(entry), pixelScale});
}

}  // namespace tidemark::widget
