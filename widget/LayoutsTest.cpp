#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/BoxQueries.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/Dump.hpp"
#include "ui/Paint.hpp"
#include "widget/Fonts.hpp"
#include "widget/Layouts.hpp"
#include "widget/Palette.hpp"
#include "widget/WidgetLevels.hpp"

namespace tidemark::widget {
namespace {

using namespace testing;
using ui::ColorScheme;

const Date now = dateFromSeconds(1'800'000'000);

UsageLimit window(Agent agent, std::string title, double percent) {
  return {agent, std::move(title), percent, now + Seconds(7200), 18000, std::nullopt};
}

Conversation conversation(Agent agent, std::string id, std::string name = "A conversation") {
  Conversation c;
  c.agent = agent;
  c.id = std::move(id);
  c.name = std::move(name);
  c.pid = 100;
  c.lastActivity = now;
  return c;
}

Snapshot snapshotOf(std::vector<UsageLimit> limits, std::vector<Conversation> conversations = {}) {
  Snapshot s;
  s.readAt = now;
  s.limits = std::move(limits);
  s.conversations = std::move(conversations);
  return s;
}

SnapshotEntry entryOf(std::optional<Snapshot> snapshot, SnapshotEntry::Selection selection = {}) {
  return {now, std::move(snapshot), ColorScheme::light, false, std::move(selection)};
}

ui::Box laidOut(const SnapshotEntry& entry, WidgetFamily family) {
  static const ui::FixedMeasurer measurer;
  return layoutWidget(entry, family, measurer);
}

ui::Box drawn(const SnapshotEntry& entry, WidgetFamily family) {
  static const ui::PangoMeasurer measurer(widgetFonts());
  return layoutWidget(entry, family, measurer);
}

TEST(RowsFit, KeepsShortListsAndOtherwiseTheFullestOfEachAgent) {
  const std::vector<UsageLimit> limits = {
      window(Agent::codex, "5h", 40), window(Agent::claude, "5h", 10),
      window(Agent::codex, "Weekly", 70), window(Agent::claude, "Weekly", 10),
      window(Agent::codex, "Spark", 70)};
  EXPECT_EQ(Rows::fit(limits, 5), limits);
  EXPECT_EQ(Rows::fit(limits, 4), (std::vector<UsageLimit>{limits[1], limits[2]}));
  EXPECT_EQ(Rows::fit(limits, 0), (std::vector<UsageLimit>{limits[1], limits[2]}));
  EXPECT_TRUE(Rows::fit({}, 0).empty());
}

// A room of `rows` rows, the note of agents left out taking one.
Rows::Room rowsOf(size_t rows) {
  return [rows](std::span<const UsageLimit> shown, size_t leftOut) {
    return shown.size() + (leftOut > 0 ? 1 : 0) <= rows;
  };
}

TEST(RowsFitInto, ShowsAllOneRowPerAgentOrTheFullestAgentsWithTheCountLeftOut) {
  const UsageLimit c5 = window(Agent::claude, "5h", 40), cw = window(Agent::claude, "Weekly", 10);
  const UsageLimit x5 = window(Agent::codex, "5h", 90), m = window(Agent::cursor, "Monthly", 60);
  const std::vector<UsageLimit> limits = {x5, c5, cw, m};
  const std::vector<Agent> catalogueOrder = {Agent::claude, Agent::codex, Agent::cursor};
  struct Case {
    std::string name;
    int budget;
    Rows::Room room;
    Rows::Fitted expected;
  };
  const std::vector<Case> cases = {
      {"all fit", 5, rowsOf(4), {limits, catalogueOrder, 0}},
      {"over the budget", 3, rowsOf(4), {{c5, x5, m}, catalogueOrder, 0}},
      {"one per agent", 5, rowsOf(3), {{c5, x5, m}, catalogueOrder, 0}},
      {"the two fullest", 5, rowsOf(2), {{x5}, {Agent::codex}, 2}},
      {"fullest first",
       5,
       [](auto shown, size_t) { return shown.size() <= 2; },
       {{x5, m}, {Agent::codex, Agent::cursor}, 1}},
      {"never none", 5, rowsOf(0), {{x5}, {Agent::codex}, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rows::fitInto(limits, c.budget, c.room), c.expected) << c.name;
  // Of equally full agents the earlier in the catalogue comes first.
  const std::vector<UsageLimit> equal = {window(Agent::claude, "5h", 50),
                                         window(Agent::codex, "5h", 50),
                                         window(Agent::cursor, "Monthly", 50)};
  EXPECT_EQ(Rows::fitInto(equal, 5, [](auto shown, size_t) { return shown.size() <= 2; }).agents,
            (std::vector<Agent>{Agent::claude, Agent::codex}));
  EXPECT_EQ(Rows::fitInto({}, 5, rowsOf(0)), Rows::Fitted{});
}

TEST(WidgetRoot, SettlesTheSchemeFromTheEntry) {
  SnapshotEntry entry = entryOf(snapshotOf({window(Agent::claude, "5h", 90)}));
  entry.scheme.reset();
  entry.systemIsDark = true;
  const ui::Box dark = laidOut(entry, WidgetFamily::medium);
  EXPECT_EQ(dark.children.front().color->hex(),
            WidgetPalette::ground(ColorScheme::dark).resolved({}).hex());
  EXPECT_EQ(textBox(dark, "90%")->color->hex(),
            WidgetLevels::rgba(UsageLevel::high, ColorScheme::dark).hex());
  entry.scheme = ColorScheme::light;
  const ui::Box light = laidOut(entry, WidgetFamily::medium);
  EXPECT_EQ(light.children.front().color->hex(), "#ffffffff");
  EXPECT_EQ(textBox(light, "90%")->color->hex(),
            WidgetLevels::rgba(UsageLevel::high, ColorScheme::light).hex());
}

TEST(UsageWidgetView, ShowsNothingYetWithoutASnapshotAndEmptyWithoutWindows) {
  for (WidgetFamily family : allFamilies) {
    EXPECT_TRUE(hasComponent(laidOut(entryOf(std::nullopt), family), "NothingYet"));
    const Snapshot some = snapshotOf({window(Agent::claude, "5h", 10)});
    EXPECT_TRUE(hasComponent(laidOut(entryOf(some, {{"codex|gone"}, true}), family), "Empty"));
    Snapshot rolled = some;
    rolled.limits[0].resetsAt = now - Seconds(1);  // rolled over, no activity since
    const ui::Box empty = laidOut(entryOf(rolled), family);
    EXPECT_TRUE(hasComponent(empty, "Empty"));
    EXPECT_TRUE(textBox(empty, "Nothing reported yet"));
  }
  // The words tell what to do on this system: start the companion, or wait for its reading.
  const ui::Box nothing = laidOut(entryOf(std::nullopt), WidgetFamily::small);
  EXPECT_TRUE(textBox(nothing, "Run tidemark install"));
  SnapshotEntry waiting = entryOf(std::nullopt);
  waiting.companionRuns = true;
  EXPECT_TRUE(textBox(laidOut(waiting, WidgetFamily::small), "Waiting for the first reading"));
}

TEST(SmallView, PicksBlocksOrOneCard) {
  const UsageLimit c5 = window(Agent::claude, "5h", 40), cw = window(Agent::claude, "Weekly", 70);
  const UsageLimit x5 = window(Agent::codex, "5h", 20), xw = window(Agent::codex, "Weekly", 50);
  const Snapshot two = snapshotOf({c5, cw});
  EXPECT_EQ(ids(laidOut(entryOf(two), WidgetFamily::small), "Blocks").size(), 1u);
  const ui::Box fullest = laidOut(entryOf(two), WidgetFamily::small);
  EXPECT_TRUE(textBox(fullest, "70%"));
  EXPECT_FALSE(textBox(fullest, "40%"));

  const Snapshot four = snapshotOf({c5, cw, x5, xw});
  const ui::Box three = laidOut(entryOf(four, {{"claude|5h", "codex|5h", "codex|Weekly"}, true}),
                                WidgetFamily::small);
  std::vector<std::string> order;
  for (const ui::Box* b : ui::allBoxes(three))
    if (b->id.find('|') != std::string::npos) order.push_back(b->id);
  EXPECT_EQ(order, (std::vector<std::string>{"claude|5h", "codex|5h", "codex|Weekly"}));
  const ui::Box fitted =
      laidOut(entryOf(four, {{"claude|5h", "claude|Weekly", "codex|5h", "codex|Weekly"}, true}),
              WidgetFamily::small);
  EXPECT_TRUE(textBox(fitted, "70%") && textBox(fitted, "50%"));
  EXPECT_EQ(texts(fitted).size(), 8u);  // two blocks: agent, title, time left, percent
  const ui::Box card = laidOut(entryOf(four, {{"codex|Weekly"}, true}), WidgetFamily::small);
  EXPECT_TRUE(hasComponent(card, "WindowCard"));
  EXPECT_EQ(segmentColours(*withComponent(card, "Ticks").front()).size(), 22u);
}

TEST(MediumView, ShowsUpToFiveRowsThenOnePerAgent) {
  std::vector<UsageLimit> five = {window(Agent::claude, "5h", 1),
                                  window(Agent::claude, "Weekly", 2), window(Agent::codex, "5h", 3),
                                  window(Agent::codex, "Weekly", 4),
                                  window(Agent::cursor, "Monthly", 5)};
  const ui::Box rows = laidOut(entryOf(snapshotOf(five)), WidgetFamily::medium);
  EXPECT_EQ(withComponent(rows, "Row").size(), 5u);
  EXPECT_TRUE(textBox(rows, "Cursor \u00b7 Monthly"));
  five.push_back(window(Agent::cursor, "On-demand", 6));
  EXPECT_EQ(withComponent(laidOut(entryOf(snapshotOf(five)), WidgetFamily::medium), "Row").size(),
            3u);

  Snapshot stale = snapshotOf({window(Agent::codex, "Weekly", 91)});
  stale.readAt = now - Seconds(3600);
  const ui::Box card = laidOut(entryOf(stale), WidgetFamily::medium);
  ASSERT_TRUE(hasComponent(card, "WindowCard"));
  EXPECT_EQ(segmentColours(*withComponent(card, "Ticks").front()).size(), 48u);
  EXPECT_EQ(textBox(card, "91%")->fontSize, 34 * 1.4);
}

TEST(MediumView, IsTheLayoutForAnyOtherSize) {
  const ui::Box medium =
      laidOut(entryOf(snapshotOf({window(Agent::claude, "5h", 1), window(Agent::codex, "5h", 1)})),
              WidgetFamily::medium);
  EXPECT_TRUE(hasComponent(medium, "MediumView"));
  EXPECT_EQ(widgetSize(static_cast<WidgetFamily>(7)), widgetSize(WidgetFamily::medium));
}

TEST(LargeView, ListsConversationsOfTheShownAgents) {
  const std::vector<UsageLimit> limits = {window(Agent::claude, "5h", 1),
                                          window(Agent::codex, "5h", 1)};
  const std::vector<Conversation> conversations = {
      conversation(Agent::claude, "a"), conversation(Agent::cursor, "b"),
      conversation(Agent::codex, "c"), conversation(Agent::claude, "d")};
  Snapshot snapshot = snapshotOf(limits, conversations);
  snapshot.readAt = now - Seconds(3600);
  const ui::Box large = laidOut(entryOf(snapshot), WidgetFamily::large);
  const auto names = componentNames(large);
  const std::vector<std::string> expected = {"WidgetRoot",      "UsageWidgetView",
                                             "LargeView",       "Note",
                                             "Groups",          "Row",
                                             "Ticks",           "Row",
                                             "Ticks",           "Active",
                                             "ConversationRow", "ConversationRow",
                                             "ConversationRow"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ids(large, "ConversationRow"), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(textBox(large, "Claude") && textBox(large, "Codex") && textBox(large, "Active"));

  const ui::Box hidden = laidOut(entryOf(snapshot, {{}, false}), WidgetFamily::large);
  EXPECT_FALSE(hasComponent(hidden, "Active"));
}

TEST(LargeView, OneWindowGetsTheCardAndUpToSixConversations) {
  std::vector<Conversation> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(conversation(Agent::codex, std::to_string(i)));
  const ui::Box large = laidOut(entryOf(snapshotOf({window(Agent::codex, "Weekly", 50)}, eight)),
                                WidgetFamily::large);
  EXPECT_TRUE(hasComponent(large, "WindowCard"));
  EXPECT_EQ(withComponent(large, "ConversationRow").size(), 6u);
  const ui::Box* card = withComponent(large, "WindowCard").front();
  EXPECT_LE(card->frame.height, 150);
  EXPECT_LT(textBox(*card, "50%")->fontSize, 68);  // shrunk to keep the card within 150 points

  // Seven windows of two agents become two rows, which leave room for four conversations.
  std::vector<UsageLimit> seven;
  for (int i = 0; i < 7; ++i)
    seven.push_back(window(i % 2 ? Agent::claude : Agent::codex, "w" + std::to_string(i), i));
  const ui::Box fitted = laidOut(entryOf(snapshotOf(seven, eight)), WidgetFamily::large);
  EXPECT_EQ(withComponent(fitted, "Row").size(), 2u);
  EXPECT_EQ(withComponent(fitted, "ConversationRow").size(), 4u);
}

// Two windows of every agent of the catalogue, the later agents fuller, and a conversation each.
Snapshot everyAgent() {
  std::vector<UsageLimit> limits;
  std::vector<Conversation> conversations;
  for (size_t i = 0; i < allAgents.size(); ++i) {
    limits.push_back(window(allAgents[i], "5h", 10.0 * i + 3));
    limits.push_back(window(allAgents[i], "Weekly", 10.0 * i + 8));
    conversations.push_back(conversation(allAgents[i], std::to_string(i)));
  }
  return snapshotOf(limits, conversations);
}

// The agents a laid-out widget shows, in the order it shows them.
std::vector<Agent> agentsShown(const ui::Box& root) {
  std::vector<Agent> shown;
  for (const ui::Box* b : ui::allBoxes(root))
    if (auto bar = b->id.find('|'); bar != std::string::npos)
      if (auto agent = agentFromRawValue(b->id.substr(0, bar));
          agent && std::ranges::find(shown, *agent) == shown.end())
        shown.push_back(*agent);
  return shown;
}

// The count a laid-out widget says it left out ("+2 more"); 0 when it says none.
size_t leftOutOf(const ui::Box& root) {
  size_t leftOut = 0;
  for (const ui::Box* more : withComponent(root, "More"))
    leftOut = std::stoul(more->text.substr(1));
  return leftOut;
}

// A measurer whose lines are `factor` times as tall as the fixed one's.
class TallMeasurer final : public ui::TextMeasurer {
 public:
  explicit TallMeasurer(double factor) : factor_(factor) {}
  ui::TextMetrics measure(const ui::TextRequest& request) const override {
    ui::TextMetrics m = fixed_.measure(request);
    m.height *= factor_;
    m.baseline *= factor_;
    return m;
  }
  std::string family(const ui::TextStyle& style) const override { return fixed_.family(style); }

 private:
  ui::FixedMeasurer fixed_;
  double factor_;
};

// Every agent's windows, in each size and with fonts of two heights: the agents shown and the
// count said to be left out add up to all of them; all shown are in catalogue order, and where
// some are left out those shown are the fullest, fullest first.
TEST(Layouts, ShowEveryAgentThatFitsAndCountTheRest) {
  const Snapshot snapshot = everyAgent();
  const std::vector<Agent> catalogueOrder(allAgents.begin(), allAgents.end());
  static const ui::PangoMeasurer pango(widgetFonts());
  const TallMeasurer tall(2.5);
  for (const ui::TextMeasurer* measurer :
       {static_cast<const ui::TextMeasurer*>(&pango), static_cast<const ui::TextMeasurer*>(&tall)})
    for (WidgetFamily family : allFamilies) {
      const std::string where =
          std::string(familyName(family)) + (measurer == &tall ? " tall" : "");
      const ui::Box root = layoutWidget(entryOf(snapshot), family, *measurer);
      const std::vector<Agent> shown = agentsShown(root);
      ASSERT_FALSE(shown.empty()) << where;
      const size_t leftOut = leftOutOf(root);
      EXPECT_EQ(shown.size() + leftOut, allAgents.size()) << where;
      if (leftOut == 0) {
        EXPECT_EQ(shown, catalogueOrder) << where;
        EXPECT_FALSE(hasComponent(root, "More")) << where;
      } else {
        // everyAgent() makes each agent fuller than the one before it.
        EXPECT_EQ(shown, std::vector<Agent>(catalogueOrder.rbegin(),
                                            catalogueOrder.rbegin() + shown.size()))
            << where;
        EXPECT_TRUE(textBox(root, "+" + std::to_string(leftOut) + " more")) << where;
      }
      if (measurer == &tall && family != WidgetFamily::large)
        EXPECT_GT(leftOut, 0u) << where << ": the tall lines leave no room for every agent";
    }
}

TEST(Layouts, AnAgentWithoutWindowsTakesNoRoomAndIsNotCounted) {
  Snapshot snapshot = everyAgent();
  std::erase_if(snapshot.limits, [](const UsageLimit& l) { return l.agent == allAgents[0]; });
  for (WidgetFamily family : allFamilies) {
    const ui::Box root = drawn(entryOf(snapshot), family);
    const std::vector<Agent> shown = agentsShown(root);
    EXPECT_EQ(std::ranges::count(shown, allAgents[0]), 0) << familyName(family);
    EXPECT_EQ(shown.size() + leftOutOf(root), allAgents.size() - 1) << familyName(family);
    EXPECT_FALSE(textBox(root, std::string(title(allAgents[0])))) << familyName(family);
  }
}

// A snapshot that crowds every layout: long names, ten windows, ten conversations.
Snapshot crowded() {
  Snapshot s = Snapshot::sample(now);
  s.readAt = now - Seconds(7200);
  for (int i = 0; i < 10; ++i) {
    Conversation c = conversation(
        allAgents[i % 3], "long" + std::to_string(i),
        "A very long conversation title that goes on and on about refactoring everything");
    c.contextTokens = 123456789;
    s.conversations.push_back(c);
  }
  for (UsageLimit& l : s.limits) l.title += " \u00b7 with a long model name";
  s.limits[0].percentUsed = 100;
  s.limits[0].resetsAt = now + Seconds(86399);  // the widest time left: "23h 59m"
  return s;
}

// Stale readings of `count` windows spread over the three agents, with conversations.
Snapshot stale(int count) {
  std::vector<UsageLimit> limits;
  for (int i = 0; i < count; ++i)
    limits.push_back(window(allAgents[i % 3], "w" + std::to_string(i), 10 * i + 5));
  std::vector<Conversation> conversations;
  for (int i = 0; i < 6; ++i)
    conversations.push_back(conversation(allAgents[i % 3], std::to_string(i)));
  Snapshot s = snapshotOf(limits, conversations);
  s.readAt = now - Seconds(3600);
  return s;
}

bool overlaps(const ui::Rect& a, const ui::Rect& b) {
  const double eps = 1e-6;
  return a.x < b.maxX() - eps && b.x < a.maxX() - eps && a.y < b.maxY() - eps &&
         b.y < a.maxY() - eps;
}

TEST(WidgetGeometry, NothingOutsideTheWidgetAndNoTextsOverlap) {
  const std::vector<std::pair<std::string, Snapshot>> snapshots = {
      {"sample", Snapshot::sample(now)}, {"crowded", crowded()},       {"two stale", stale(2)},
      {"four stale", stale(4)},          {"five stale", stale(5)},     {"six stale", stale(6)},
      {"seven stale", stale(7)},         {"every agent", everyAgent()}};
  for (const auto& [name, snapshot] : snapshots)
    for (WidgetFamily family : allFamilies)
      for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (const auto& selection :
             {SnapshotEntry::Selection{}, SnapshotEntry::Selection{{"codex|Weekly"}, true}}) {
          SnapshotEntry entry{now, snapshot, scheme, false, selection};
          if (name == "crowded" && !selection.windowIDs.empty())
            entry.selection.windowIDs = {snapshot.limits[6].id()};
          const ui::Box root = drawn(entry, family);
          const ui::Size size = widgetSize(family);
          const std::string where = name + " " + std::string(familyName(family)) +
                                    (scheme == ColorScheme::dark ? " dark" : " light") +
                                    (selection.windowIDs.empty() ? "" : " one window");
          std::vector<const ui::Box*> textBoxes;
          for (const ui::Box* b : ui::allBoxes(root)) {
            if (b->frame.width == 0 && b->frame.height == 0) continue;
            // Everything but the container's own ground keeps to the content margins.
            if (b != &root && b->frame != root.frame && b->frame.width < size.width) {
              EXPECT_GE(b->frame.y, contentMargin) << where << " " << ui::kindName(b->kind);
              EXPECT_LE(b->frame.maxY(), size.height - contentMargin)
                  << where << " " << ui::kindName(b->kind);
            }
            EXPECT_GE(b->frame.x, 0) << where << " " << b->text;
            EXPECT_GE(b->frame.y, 0) << where << " " << b->text;
            EXPECT_LE(b->frame.maxX(), size.width) << where << " " << b->text;
            EXPECT_LE(b->frame.maxY(), size.height) << where << " " << b->text;
            if (b->kind == ui::Kind::text) {
              // Only the empty state's sentence may wrap.
              if (b->text != "Run tidemark install") {
                EXPECT_LT(b->frame.height, 1.8 * b->fontSize) << where << " " << b->text;
              }
              // Figures (percentages, times, counts) and agents' names are never cut short.
              if ((b->text.size() <= 8 &&
                   b->text.find_first_of("0123456789") != std::string::npos) ||
                  std::ranges::any_of(allAgents, [&](Agent a) { return b->text == title(a); })) {
                EXPECT_FALSE(b->truncated) << where << " " << b->text;
              }
              // Texts keep to the content margins.
              EXPECT_GE(b->frame.x, contentMargin) << where << " " << b->text;
              EXPECT_GE(b->frame.y, contentMargin) << where << " " << b->text;
              EXPECT_LE(b->frame.maxX(), size.width - contentMargin) << where << " " << b->text;
              EXPECT_LE(b->frame.maxY(), size.height - contentMargin) << where << " " << b->text;
              textBoxes.push_back(b);
            }
          }
          EXPECT_FALSE(textBoxes.empty()) << where;
          for (size_t i = 0; i < textBoxes.size(); ++i)
            for (size_t j = i + 1; j < textBoxes.size(); ++j)
              EXPECT_FALSE(overlaps(textBoxes[i]->frame, textBoxes[j]->frame))
                  << where << ": \"" << textBoxes[i]->text << "\" and \"" << textBoxes[j]->text
                  << "\"";
        }
}

// A few renders kept beside the build for people to look at; not compared.
TEST(WidgetRenders, AreWrittenAsArtefacts) {
  const std::filesystem::path folder = tidemark::testing::builtProgram("artefacts");
  std::filesystem::create_directories(folder);
  for (WidgetFamily family : allFamilies)
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      const SnapshotEntry entry{now, Snapshot::sample(now), scheme, false, {}};
      const ui::Image image = ui::rasterize(drawn(entry, family), widgetSize(family), 2);
      const auto file = folder / (std::string(familyName(family)) +
                                  (scheme == ColorScheme::dark ? "-dark" : "-light") + ".png");
      ASSERT_TRUE(ui::writePng(image, file)) << file;
      EXPECT_EQ(image.width, static_cast<int>(widgetSize(family).width * 2));
      // The container's corner stays clear; its middle is the ground.
      EXPECT_EQ(image.pixel(0, 0).alpha, 0);
      const ui::Rgba ground = WidgetPalette::ground(scheme).resolved(scheme);
      const ui::Rgba painted = image.pixel(image.width / 2, image.height - 4);
      EXPECT_NEAR(painted.red, ground.red, 1.5 / 255);
      EXPECT_NEAR(painted.blue, ground.blue, 1.5 / 255);
      EXPECT_EQ(painted.alpha, 1);
    }
}

}  // namespace
}  // namespace tidemark::widget
