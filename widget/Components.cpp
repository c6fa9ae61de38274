#include "widget/Components.hpp"

#include <cmath>

#include "kit/models/Agent.hpp"
#include "kit/models/Format.hpp"
#include "kit/models/Presentation.hpp"
#include "widget/Palette.hpp"
#include "widget/WidgetLevels.hpp"

namespace tidemark::widget {

using namespace ui;

namespace {

TextStyle caption(Weight weight = Weight::regular) {
  return TextStyles::caption() | weight;
}
TextStyle caption2(Weight weight = Weight::regular) {
  return TextStyles::caption2() | weight;
}

TextStyle digits(TextStyle style) {
  style.monospacedDigits = true;
  return style;
}

View label(std::string text, TextStyle style, Color color) {
  return ui::Text(std::move(text)).font(style).foreground(color);
}

View line(std::string text, TextStyle style, Color color) {
  return label(std::move(text), style, color).lineLimit(1);
}

View top(View view, double length) {
  return view.padding(Insets{length, 0, 0, 0});
}

// Views one after another with a divider at 40 % between neighbours, on the group background.
View panel(std::vector<View> rows) {
  std::vector<View> items;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) items.push_back(Divider().opacity(0.4));
    items.push_back(std::move(rows[i]));
  }
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, std::move(items))
      .background(RoundedRectangle(8, WidgetPalette::group()));
}

std::string agentTitle(Agent agent) {
  return std::string(title(agent));
}

}  // namespace

int litTicks(double fraction, int ticks) {
  if (!(fraction > 0)) return 0;
  const double capped = std::min(fraction, 1.0);
  return std::max(1, static_cast<int>(std::lround(ticks * capped)));
}

View Ticks(double fraction, Color tint, int ticks, double height) {
  const int lit = litTicks(fraction, ticks);
  std::vector<View> segments;
  for (int i = 0; i < ticks; ++i)
    segments.push_back(RoundedRectangle(0.5, i < lit ? tint : WidgetPalette::track())
                           .frame({.height = height, .maxWidth = infinity}));
  return HStack({.spacing = 1.5}, std::move(segments)).component("Ticks");
}

View WindowCard(const UsageLimit& limit, const Snapshot& snapshot, Date now, double scale,
                ColorScheme scheme) {
  const Color tint = WidgetLevels::color(limit.percentUsed, scheme);
  const auto note = staleNote(snapshot, now);
  TextStyle big = digits(TextStyles::system(34 * scale) | Weight::semibold);
  big.rounded = true;
  View header =
      HStack({.alignment = VerticalAlignment::firstTextBaseline},
             {label(agentTitle(limit.agent), caption(Weight::semibold), Color::secondary()),
              Spacer(4), scale > 1 && note ? line(*note, caption2(), Color::tertiary()) : View()});
  View footer =
      HStack({.alignment = VerticalAlignment::center, .spacing = 4},
             {line(timeLeft(limit, now), digits(caption(Weight::medium)), Color::primary()),
              label("left", caption(), Color::secondary()), Spacer(),
              scale == 1 && note ? line(*note, TextStyles::system(9), Color::tertiary()) : View()});
  return VStack(
             {.alignment = HorizontalAlignment::leading, .spacing = 0},
             {std::move(header), line(shortTitle(limit), caption2(), Color::tertiary()),
              line(Format::percent(limit.percentUsed), big, tint).minimumScaleFactor(0.7),
              top(Ticks(limit.percentUsed / 100, tint, scale > 1 ? 48 : 22, 8 * scale), 4 * scale),
              top(std::move(footer), 6 * scale)})
      .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .component("WindowCard");
}

View Blocks(std::span<const UsageLimit> limits, const Snapshot& snapshot, Date now,
            ColorScheme scheme, size_t leftOut, double spacing) {
  std::vector<View> items{Note(snapshot, now)};
  for (const UsageLimit& limit : limits) {
    const Color tint = WidgetLevels::color(limit.percentUsed, scheme);
    const bool low = usageLevel(limit.percentUsed) == UsageLevel::low;
    // One line each: the agent and the time are served first, so that short of room the
    // window's title gives way.
    View heading = HStack(
        {.alignment = VerticalAlignment::firstTextBaseline},
        {line(agentTitle(limit.agent), caption(Weight::medium), Color::primary()).layoutPriority(1),
         line(shortTitle(limit), TextStyles::system(9), Color::tertiary()), Spacer(4),
         line(timeLeft(limit, now), digits(caption2()), Color::secondary()).layoutPriority(1)});
    View bar = HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                      {Ticks(limit.percentUsed / 100, tint, 20, 6),
                       label(Format::percent(limit.percentUsed), digits(caption2(Weight::medium)),
                             low ? Color::secondary() : tint)
                           .frame({.width = 30, .alignment = Alignment::trailing()})});
    items.push_back(VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
                           {std::move(heading), std::move(bar)})
                        .id(limit.id()));
  }
  items.push_back(More(leftOut));
  items.push_back(Spacer(0));
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = spacing}, std::move(items))
      .component("Blocks");
}

View Groups(std::span<const UsageLimit> limits, std::span<const Agent> agents, Date now,
            bool titled, double spacing, ColorScheme scheme) {
  std::vector<View> groups;
  for (Agent agent : agents) {
    std::vector<View> rows;
    for (const UsageLimit& limit : limits)
      if (limit.agent == agent) rows.push_back(Row(limit, now, !titled, scheme).id(limit.id()));
    if (rows.empty()) continue;
    groups.push_back(
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
               {titled ? label(agentTitle(agent), caption(Weight::semibold), Color::secondary())
                       : View(),
                panel(std::move(rows))})
            .id(std::string(rawValue(agent))));
  }
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = spacing}, std::move(groups))
      .component("Groups");
}

View More(size_t leftOut) {
  if (leftOut == 0) return View();
  return line("+" + std::to_string(leftOut) + " more", caption2(), Color::tertiary())
      .component("More");
}

View Row(const UsageLimit& limit, Date now, bool showsAgent, ColorScheme scheme) {
  const Color tint = WidgetLevels::color(limit.percentUsed, scheme);
  const bool high = usageLevel(limit.percentUsed) == UsageLevel::high;
  const std::string text =
      showsAgent ? agentTitle(limit.agent) + " \u00b7 " + shortTitle(limit) : shortTitle(limit);
  return HStack(
             {.alignment = VerticalAlignment::center, .spacing = 8},
             {line(text, caption(), Color::primary())
                  .frame({.width = showsAgent ? 118.0 : 96.0, .alignment = Alignment::leading()}),
              Ticks(limit.percentUsed / 100, tint),
              label(Format::percent(limit.percentUsed), digits(caption2()),
                    high ? tint : Color::secondary())
                  .frame({.width = 30, .alignment = Alignment::trailing()}),
              // A time cut short would read wrong: in Inter "23h 59m" needs a little more
              // than 46 points, so it reaches a little into the space before its box.
              line(timeLeft(limit, now), digits(caption(Weight::medium)), Color::primary())
                  .fixedSize()
                  .frame({.width = 46, .alignment = Alignment::trailing()})})
      .padding(Insets::symmetric(8, 5))
      .component("Row");
}

View Active(std::span<const Conversation> conversations, double spacing, ColorScheme scheme) {
  if (conversations.empty()) return View();
  std::vector<View> rows;
  for (const Conversation& c : conversations) rows.push_back(ConversationRow(c, scheme));
  return VStack({.alignment = HorizontalAlignment::leading, .spacing = spacing},
                {top(label("Active", caption(Weight::semibold), Color::secondary()), 2),
                 panel(std::move(rows))})
      .component("Active");
}

std::string focusURL(const Conversation& conversation) {
  return conversation.focusURL();
}

View ConversationRow(const Conversation& c, ColorScheme scheme) {
  // A conversation that waits for its user calls for them: its dot in the warning colour and
  // what it waits for in place of its context use.
  const Color dot = c.waitingFor ? Color::rgba(WidgetLevels::rgba(UsageLevel::elevated, scheme))
                    : c.isBusy   ? WidgetLevels::color(0, scheme)
                                 : Color::secondary().withOpacity(0.4);
  std::optional<std::string> context;
  if (c.waitingFor)
    context = *c.waitingFor;
  else if (c.contextPercent)
    context = Format::percent(*c.contextPercent);
  else if (c.contextTokens)
    context = Format::compact(*c.contextTokens);
  return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                {Circle(dot).frame({.width = 6, .height = 6}),
                 line(c.name, caption(), Color::primary()),
                 c.host ? label(*c.host, caption2(), Color::tertiary()) : View(), Spacer(4),
                 context ? label(*context, digits(caption2()), Color::secondary()) : View()})
      .padding(Insets::symmetric(8, 5))
      .link(focusURL(c))
      .component("ConversationRow")
      .id(c.id);
}

View Note(const Snapshot& snapshot, Date now) {
  const auto note = staleNote(snapshot, now);
  if (!note) return View();
  return line(*note, caption2(), Color::tertiary())
      .frame({.maxWidth = infinity, .alignment = Alignment::trailing()})
      .component("Note");
}

View NothingYet(bool companionRuns) {
  return VStack({.alignment = HorizontalAlignment::center, .spacing = 6},
                {ui::Symbol("terminal").font(TextStyles::title2()).foreground(Color::secondary()),
                 label(companionRuns ? "Waiting for the first reading" : "Run tidemark install",
                       caption(), Color::secondary())
                     .multilineTextAlignment(TextAlignment::center)})
      .frame({.maxWidth = infinity, .maxHeight = infinity})
      .component("NothingYet");
}

}  // namespace tidemark::widget
