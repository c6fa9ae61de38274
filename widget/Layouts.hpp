// The three widget layouts and the views above them: `WidgetRoot` settles the colour scheme and
// paints the container, `UsageWidgetView` picks the windows live at the entry's instant and
// kept by the selection and hands them to the small, medium or large layout. Every decision is
// a pure function of the entry, the widget size and the text measurer: a layout shows as many
// agents as its size has room for, measured, and says how many it leaves out.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"
#include "ui/Layout.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"
#include "widget/SnapshotEntry.hpp"
#include "widget/WidgetFamily.hpp"

namespace tidemark::widget {

// 170 × 170, 364 × 170 and 364 × 382 points.
ui::Size widgetSize(WidgetFamily family);
// The inset of the content from the widget's edges, in points.
inline constexpr double contentMargin = 16;
// The container's corner radius, as desktop widgets round theirs.
inline constexpr double containerRadius = 20;

namespace Rows {
// The limits unchanged when there are at most `budget`; otherwise the fullest window of each
// agent (the first of equals), in agent order.
std::vector<UsageLimit> fit(std::span<const UsageLimit> limits, int budget);

// The windows a layout shows, in the order it shows their agents, and how many agents it leaves
// out for want of room.
struct Fitted {
  std::vector<UsageLimit> limits;
  std::vector<Agent> agents;
  size_t leftOut = 0;
  bool operator==(const Fitted&) const = default;
};

// Whether a layout has room for `shown` beside a note of `leftOut` agents left out.
using Room = std::function<bool(std::span<const UsageLimit> shown, size_t leftOut)>;

// What fits the room, the first of: fit(limits, budget); the fullest window of each agent, in
// agent order; the fullest windows of as many agents as fit beside the count of the others,
// fullest first (the earlier agent of equals), and never fewer than one.
Fitted fitInto(std::span<const UsageLimit> limits, int budget, const Room& room);
}  // namespace Rows

// The entry's forced scheme, else dark exactly when the system was dark.
ui::ColorScheme schemeOf(const SnapshotEntry& entry);

// The whole widget: the content inset by the margins on the scheme's ground, in a container
// with continuous rounded corners.
// The layouts measure their texts with `measurer` to tell how many rows fit.
ui::View WidgetRoot(const SnapshotEntry& entry, WidgetFamily family,
                    const ui::TextMeasurer& measurer);
ui::View UsageWidgetView(const SnapshotEntry& entry, WidgetFamily family, ui::ColorScheme scheme,
                         const ui::TextMeasurer& measurer);
ui::View SmallView(std::span<const UsageLimit> limits, bool chosen, const Snapshot& snapshot,
                   Date now, ui::ColorScheme scheme, const ui::TextMeasurer& measurer);
ui::View MediumView(std::span<const UsageLimit> limits, const Snapshot& snapshot, Date now,
                    ui::ColorScheme scheme, const ui::TextMeasurer& measurer);
ui::View LargeView(std::span<const UsageLimit> limits, std::span<const Conversation> conversations,
                   const Snapshot& snapshot, Date now, ui::ColorScheme scheme,
                   const ui::TextMeasurer& measurer);
// A snapshot exists but no window is left to show.
ui::View Empty(const Snapshot& snapshot, Date now);

// The widget laid out for its size, ready to paint or dump.
ui::Box layoutWidget(const SnapshotEntry& entry, WidgetFamily family,
                     const ui::TextMeasurer& measurer, double pixelScale = 2);

}  // namespace tidemark::widget
