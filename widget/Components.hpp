// The pieces the three widget layouts are made of: a tick bar, a large card for one window,
// compact blocks, rows grouped by agent, the list of active conversations with a link per
// conversation, the stale-data note and the empty state. Each takes plain values and the colour
// scheme the widget root decided; none reads the clock, the store or the configuration. Each
// labels its root with its component name for the dump.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"
#include "ui/View.hpp"

namespace tidemark::widget {

// How many of `ticks` segments a fraction lights: none for 0, a negative fraction or one that
// is not a number; at least one for any positive fraction; all from 1 on.
int litTicks(double fraction, int ticks);

// A bar of `ticks` separate segments, 1.5 points apart, across the available width.
ui::View Ticks(double fraction, ui::Color tint, int ticks = 24, double height = 8);

// One window, large: agent, short title, the percentage in a large rounded face, ticks and the
// time left; the stale note sits in the header at scales above 1, in the footer at scale 1.
ui::View WindowCard(const UsageLimit& limit, const Snapshot& snapshot, Date now, double scale,
                    ui::ColorScheme scheme);

// The windows, compact, under the stale note, and the count of agents left out; `spacing`
// points between them.
ui::View Blocks(std::span<const UsageLimit> limits, const Snapshot& snapshot, Date now,
                ui::ColorScheme scheme, size_t leftOut = 0, double spacing = 7);

// The windows grouped by agent, in the order of `agents`, one panel of rows per agent,
// `spacing` apart; with `titled` each panel has the agent's name above it and rows without it.
ui::View Groups(std::span<const UsageLimit> limits, std::span<const Agent> agents, Date now,
                bool titled, double spacing, ui::ColorScheme scheme);

// "+2 more": how many agents a layout had no room for; nothing for none.
ui::View More(size_t leftOut);

// One window on one line: label, ticks, percentage, time left.
ui::View Row(const UsageLimit& limit, Date now, bool showsAgent, ui::ColorScheme scheme);

// The header "Active" and a panel of conversation rows, `spacing` apart; nothing at all for no
// conversations.
ui::View Active(std::span<const Conversation> conversations, double spacing,
                ui::ColorScheme scheme);

// "tidemark://focus?pid=" followed by the conversation's pid, and "&host=" with its host for one
// of another machine (which the focus of this machine's processes refuses).
std::string focusURL(const Conversation& conversation);

// One conversation, the whole row a link that asks the companion to focus its process.
ui::View ConversationRow(const Conversation& conversation, ui::ColorScheme scheme);

// The stale note, right-aligned across the width; nothing when the data is fresh.
ui::View Note(const Snapshot& snapshot, Date now);

// Shown instead of any layout while there is no snapshot at all.
ui::View NothingYet(bool companionRuns);

}  // namespace tidemark::widget
