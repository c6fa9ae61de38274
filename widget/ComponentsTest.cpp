#include <gtest/gtest.h>

#include <cmath>

#include "kit/desktop/FocusLink.hpp"
#include "tests/support/BoxQueries.hpp"
#include "widget/Components.hpp"
#include "widget/Palette.hpp"
#include "widget/WidgetLevels.hpp"

namespace tidemark::widget {
namespace {

using namespace testing;
using ui::ColorScheme;

const Date now = dateFromSeconds(1'800'000'000);

UsageLimit window(Agent agent, std::string title, double percent, double resetIn = 7200) {
  return {agent, std::move(title), percent, now + Seconds(resetIn), 18000, std::nullopt};
}

Snapshot readAt(double secondsAgo) {
  Snapshot s;
  s.readAt = now - Seconds(secondsAgo);
  return s;
}

ui::Box laidOut(const ui::View& view, ui::Size size = {332, 300},
                ColorScheme scheme = ColorScheme::light) {
  static const ui::FixedMeasurer measurer;
  return ui::layout(view, size, measurer, {scheme, 2});
}

std::string tint(double percent, ColorScheme scheme = ColorScheme::light) {
  return WidgetLevels::color(percent, scheme).resolved(scheme).hex();
}

std::string secondary(ColorScheme scheme = ColorScheme::light) {
  return ui::Color::secondary().resolved(scheme).hex();
}

TEST(Ticks, LightsSegmentsByFraction) {
  const std::vector<std::tuple<double, int, int>> cases = {
      {0, 24, 0},    {0.001, 24, 1},        {0.5, 22, 11},  {1.3, 24, 24},  {1, 20, 20},
      {-0.2, 24, 0}, {std::nan(""), 24, 0}, {0.52, 24, 12}, {0.521, 24, 13}};
  for (const auto& [fraction, ticks, lit] : cases)
    EXPECT_EQ(litTicks(fraction, ticks), lit) << fraction;
}

TEST(Ticks, FillsLitSegmentsWithTheTintAndTheRestWithTheTrack) {
  const ui::Box bar =
      laidOut(Ticks(0.25, WidgetLevels::color(25, ColorScheme::light), 8, 6), {100, 6});
  const std::string track = WidgetPalette::track().resolved(ColorScheme::light).hex();
  const std::vector<std::string> expected = {tint(25), tint(25), track, track,
                                             track,    track,    track, track};
  EXPECT_EQ(segmentColours(bar), expected);
  std::vector<const ui::Box*> shapes;
  for (const ui::Box* b : ui::allBoxes(bar))
    if (b->kind == ui::Kind::shape) shapes.push_back(b);
  EXPECT_DOUBLE_EQ(shapes.front()->frame.x, 0);
  EXPECT_DOUBLE_EQ(shapes.back()->frame.maxX(), 100);
  EXPECT_DOUBLE_EQ(shapes[1]->frame.x - shapes[0]->frame.maxX(), 1.5);
  EXPECT_DOUBLE_EQ(shapes.front()->frame.height, 6);
}

TEST(WindowCard, PutsTheStaleNoteInTheFooterAtScaleOneAndInTheHeaderAbove) {
  const UsageLimit limit = window(Agent::codex, "Weekly", 91);
  for (double scale : {1.0, 1.4, 2.0}) {
    const ui::Box card = laidOut(WindowCard(limit, readAt(3600), now, scale, ColorScheme::light));
    const auto ticks = withComponent(card, "Ticks");
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(segmentColours(*ticks.front()).size(), scale > 1 ? 48u : 22u) << scale;
    const ui::Box* percent = textBox(card, "91%");
    ASSERT_TRUE(percent);
    EXPECT_EQ(percent->color->hex(), tint(91));
    EXPECT_TRUE(percent->style.rounded && percent->style.monospacedDigits);
    const ui::Box* note = nullptr;
    for (const ui::Box* b : ui::allBoxes(card))
      if (b->kind == ui::Kind::text && b->text.starts_with("as of ")) note = b;
    ASSERT_TRUE(note) << scale;
    if (scale == 1) {
      EXPECT_GT(note->frame.y, ticks.front()->frame.y);
      EXPECT_DOUBLE_EQ(note->style.size, 9);
    } else {
      EXPECT_LT(note->frame.y, percent->frame.y);
    }
    EXPECT_TRUE(textBox(card, "2h") && textBox(card, "left") && textBox(card, "Codex"));
  }
  const ui::Box fresh = laidOut(WindowCard(limit, readAt(60), now, 1, ColorScheme::light));
  for (const std::string& t : texts(fresh)) EXPECT_FALSE(t.starts_with("as of "));
}

TEST(Blocks, ShowsTheGivenWindowsAndTintsFromSixtyPercent) {
  const std::vector<UsageLimit> five = {
      window(Agent::claude, "5h", 70), window(Agent::claude, "Weekly", 20),
      window(Agent::codex, "5h", 90), window(Agent::codex, "Weekly", 1),
      window(Agent::cursor, "Monthly", 1)};
  const ui::Box blocks =
      laidOut(Blocks(std::span(five).first(3), readAt(0), now, ColorScheme::light, 2), {138, 138});
  std::vector<std::string> shown;
  for (const ui::Box* b : ui::allBoxes(blocks))
    if (!b->id.empty()) shown.push_back(b->id);
  EXPECT_EQ(shown, (std::vector<std::string>{"claude|5h", "claude|Weekly", "codex|5h"}));
  const ui::Box* more = textBox(blocks, "+2 more");
  ASSERT_TRUE(more);
  EXPECT_GT(more->frame.y, textBox(blocks, "90%")->frame.maxY());  // after the last block
  EXPECT_EQ(textBox(blocks, "70%")->color->hex(), tint(70));
  EXPECT_EQ(textBox(blocks, "20%")->color->hex(), secondary());
  EXPECT_EQ(textBox(blocks, "90%")->color->hex(), tint(90));
  EXPECT_FALSE(hasComponent(blocks, "Note"));

  for (const ui::Box* ticks : withComponent(blocks, "Ticks")) {
    EXPECT_EQ(segmentColours(*ticks).size(), 20u);
    EXPECT_DOUBLE_EQ(ticks->frame.height, 6);
  }
  const ui::Box one =
      laidOut(Blocks(std::span(five).first(1), readAt(3600), now, ColorScheme::light), {138, 138});
  EXPECT_EQ(withComponent(one, "Ticks").size(), 1u);
  EXPECT_TRUE(hasComponent(one, "Note"));
  EXPECT_FALSE(hasComponent(one, "More"));
}

TEST(Row, TintsThePercentFromEightyFivePercentAndNamesTheAgentWhenAsked) {
  const ui::Box seventy =
      laidOut(Row(window(Agent::codex, "Weekly", 70), now, true, ColorScheme::light), {332, 30});
  EXPECT_TRUE(textBox(seventy, "Codex \u00b7 Weekly"));
  EXPECT_EQ(textBox(seventy, "70%")->color->hex(), secondary());
  const ui::Box ninety =
      laidOut(Row(window(Agent::codex, "Weekly", 90), now, false, ColorScheme::dark), {332, 30},
              ColorScheme::dark);
  EXPECT_TRUE(textBox(ninety, "Weekly"));
  EXPECT_EQ(textBox(ninety, "90%")->color->hex(), tint(90, ColorScheme::dark));
  EXPECT_EQ(lit(*withComponent(ninety, "Ticks").front(), tint(90, ColorScheme::dark)), 22);
}

TEST(Groups, FollowsTheGivenAgentOrderAndKeepsEachAgentsOrder) {
  const std::vector<UsageLimit> limits = {window(Agent::codex, "Weekly", 1),
                                          window(Agent::claude, "Weekly", 1),
                                          window(Agent::codex, "5h", 1)};
  auto idsOf = [](const ui::Box& box) {
    std::vector<std::string> order;
    for (const ui::Box* b : ui::allBoxes(box))
      if (!b->id.empty()) order.push_back(b->id);
    return order;
  };
  const std::vector<Agent> agents = {Agent::claude, Agent::codex};
  const ui::Box titled = laidOut(Groups(limits, agents, now, true, 8, ColorScheme::light));
  EXPECT_EQ(idsOf(titled), (std::vector<std::string>{"claude", "claude|Weekly", "codex",
                                                     "codex|Weekly", "codex|5h"}));
  // An agent left out of the order is left out of the groups.
  const std::vector<Agent> codexOnly = {Agent::codex};
  EXPECT_EQ(idsOf(laidOut(Groups(limits, codexOnly, now, true, 8, ColorScheme::light))),
            (std::vector<std::string>{"codex", "codex|Weekly", "codex|5h"}));
  EXPECT_TRUE(textBox(titled, "Claude") && textBox(titled, "Codex"));
  size_t dividers = 0;
  for (const ui::Box* b : ui::allBoxes(titled)) dividers += b->kind == ui::Kind::divider;
  EXPECT_EQ(dividers, 1u);  // between the two Codex rows only
  const ui::Box plain = laidOut(Groups(limits, agents, now, false, 6, ColorScheme::light));
  EXPECT_FALSE(textBox(plain, "Claude"));
  EXPECT_TRUE(textBox(plain, "Claude \u00b7 Weekly"));
}

Conversation conversation(int64_t pid, std::optional<double> percent, std::optional<int64_t> tokens,
                          bool busy) {
  Conversation c;
  c.agent = Agent::claude;
  c.id = "id" + std::to_string(pid);
  c.name = "Port the reader";
  c.isBusy = busy;
  c.pid = pid;
  c.appPID = 77;
  c.contextPercent = percent;
  c.contextTokens = tokens;
  return c;
}

TEST(ConversationRow, LinksToTheAgentProcessAndShowsTheContextUse) {
  const ui::Box both =
      laidOut(ConversationRow(conversation(4242, 41, 410000, true), ColorScheme::dark), {332, 30},
              ColorScheme::dark);
  const auto links = ui::allBoxes(both);
  EXPECT_EQ(both.kind, ui::Kind::link);
  EXPECT_EQ(both.url, "tidemark://focus?pid=4242");
  EXPECT_EQ(both.frame.width, 332);
  EXPECT_TRUE(textBox(both, "41%"));
  for (const ui::Box* b : links) {
    if (b->kind == ui::Kind::shape) {
      EXPECT_EQ(b->color->hex(), tint(0, ColorScheme::dark));
    }
  }

  const ui::Box tokens =
      laidOut(ConversationRow(conversation(1, std::nullopt, 410000, false), ColorScheme::light));
  EXPECT_TRUE(textBox(tokens, "410K"));
  for (const ui::Box* b : ui::allBoxes(tokens)) {  // an idle dot: the secondary colour at 40 %
    if (b->kind == ui::Kind::shape) {
      EXPECT_EQ(b->color->hex(), ui::Color::secondary().withOpacity(0.4).resolved({}).hex());
    }
  }
  const ui::Box none = laidOut(
      ConversationRow(conversation(1, std::nullopt, std::nullopt, false), ColorScheme::light));
  EXPECT_EQ(texts(none), std::vector<std::string>{"Port the reader"});

  // One of another machine says where it runs, and its link is no local process's.
  Conversation remote = conversation(4242, 41, 410000, true);
  remote.host = "dev box#2";
  const ui::Box there =
      laidOut(ConversationRow(remote, ColorScheme::dark), {332, 30}, ColorScheme::dark);
  EXPECT_EQ(texts(there), (std::vector<std::string>{"Port the reader", "dev box#2", "41%"}));
  EXPECT_EQ(there.url, "tidemark://focus?pid=4242&host=dev%20box%232");
  EXPECT_FALSE(FocusLink::pid(there.url));
}

TEST(ConversationRow, AWaitingConversationSaysWhatItWaitsForWithAWarningDot) {
  Conversation waiting = conversation(7, 41, 410000, false);
  waiting.waitingFor = "permission prompt";
  const ui::Box row =
      laidOut(ConversationRow(waiting, ColorScheme::dark), {332, 30}, ColorScheme::dark);
  EXPECT_TRUE(textBox(row, "permission prompt"));
  EXPECT_FALSE(textBox(row, "41%"));
  int dots = 0;
  for (const ui::Box* b : ui::allBoxes(row))
    if (b->kind == ui::Kind::shape) {
      ++dots;
      EXPECT_EQ(b->color->hex(), tint(60, ColorScheme::dark));
    }
  EXPECT_EQ(dots, 1);
}

TEST(Active, ShowsNothingForNoConversations) {
  EXPECT_TRUE(Active({}, 8, ColorScheme::light).isEmpty());
  const std::vector<Conversation> two = {conversation(1, 1, 1, true), conversation(2, 1, 1, false)};
  const ui::Box active = laidOut(Active(two, 8, ColorScheme::light));
  EXPECT_TRUE(textBox(active, "Active"));
  EXPECT_EQ(ids(active, "ConversationRow"), (std::vector<std::string>{"id1", "id2"}));
}

TEST(Note, TakesNoSpaceWhenFresh) {
  EXPECT_TRUE(Note(readAt(600), now).isEmpty());
  const ui::Box note = laidOut(Note(readAt(601), now), {200, 20});
  const ui::Box* text = textBox(note, texts(note).front());
  EXPECT_DOUBLE_EQ(text->frame.maxX(), 200);  // right-aligned across the width
}

}  // namespace
}  // namespace tidemark::widget
