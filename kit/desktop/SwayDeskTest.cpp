#include <gtest/gtest.h>

#include <bit>

#include "kit/desktop/SwayDesk.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/SocketPeer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::SocketPeer;

static_assert(std::endian::native == std::endian::little, "the frames below are little-endian");

// A frame as sway writes it, spelled out.
std::string frame(char type, std::string_view payload) {
  std::string bytes = "i3-ipc";
  for (size_t shift = 0; shift < 32; shift += 8)
    bytes += static_cast<char>((payload.size() >> shift) & 0xff);
  bytes += type;
  bytes += std::string(3, '\0');
  return bytes + std::string(payload);
}

// sway's tree, cut down: outputs and workspaces have no pid, windows do, floating ones too.
constexpr std::string_view tree = R"({"id":1,"type":"root","nodes":[
  {"id":2,"type":"output","name":"__i3","nodes":[{"id":3,"type":"workspace","nodes":[]}]},
  {"id":4,"type":"output","name":"eDP-1","nodes":[
    {"id":5,"type":"workspace","name":"1","nodes":[
      {"id":6,"type":"con","pid":3100,"app_id":"foot","nodes":[]},
      {"id":7,"type":"con","layout":"splitv","nodes":[
        {"id":8,"type":"con","pid":3200,"app_id":"cursor","nodes":[]}]}],
     "floating_nodes":[{"id":9,"type":"floating_con","pid":3300,"nodes":[]}]}]}]})";

TEST(SwayDesk, MessagesAreFramedAsTheI3ProtocolSays) {
  EXPECT_EQ(SwayDesk::message(SwayDesk::getTree, ""), frame(4, ""));
  EXPECT_EQ(SwayDesk::message(SwayDesk::runCommand, "[pid=42] focus"), frame(0, "[pid=42] focus"));
  EXPECT_EQ(SwayDesk::focusCommand(42), "[pid=42] focus");

  EXPECT_FALSE(SwayDesk::isWhole(""));
  EXPECT_FALSE(SwayDesk::isWhole(frame(0, "[{}]").substr(0, 15)));
  EXPECT_TRUE(SwayDesk::isWhole(frame(0, "[{}]")));
  EXPECT_EQ(SwayDesk::payloadOf(frame(4, "{}"), SwayDesk::getTree), "{}");
  EXPECT_EQ(SwayDesk::payloadOf(frame(0, "{}"), SwayDesk::getTree), std::nullopt);
  EXPECT_EQ(SwayDesk::payloadOf("i3-ipX" + frame(4, "{}").substr(6), SwayDesk::getTree),
            std::nullopt);
}

TEST(SwayDesk, ReadsWindowPidsAndCommandResults) {
  EXPECT_EQ(SwayDesk::windowPIDsIn(tree), (std::vector<int64_t>{3100, 3200, 3300}));
  EXPECT_EQ(SwayDesk::windowPIDsIn("not json"), std::vector<int64_t>{});

  EXPECT_TRUE(SwayDesk::succeeded(R"([{"success":true}])"));
  EXPECT_FALSE(SwayDesk::succeeded(R"([{"success":false,"error":"No matching node."}])"));
  EXPECT_FALSE(SwayDesk::succeeded(R"([{"success":true},{"success":false}])"));
  EXPECT_FALSE(SwayDesk::succeeded("[]"));
  EXPECT_FALSE(SwayDesk::succeeded(R"({"success":true})"));
}

TEST(SwayDesk, FocusesTheNearestAncestorWithAWindowOverTheSocket) {
  testing::TempDir dir;
  bool refuse = false;
  SocketPeer sway(dir / "sway-ipc.sock", SwayDesk::isWhole, [&](const std::string& request) {
    if (request == frame(4, "")) return frame(4, tree);
    return frame(0, refuse ? R"([{"success":false}])" : R"([{"success":true}])");
  });
  SwayDesk desk(dir / "sway-ipc.sock");
  // The agent 4000 runs in a shell 3900 in the terminal 3100.
  EXPECT_EQ(desk.focusNearest({4000, 3900, 3100, 900}), 3100);
  EXPECT_EQ(sway.requests(),
            (std::vector<std::string>{frame(4, ""), frame(0, "[pid=3100] focus")}));

  refuse = true;
  EXPECT_EQ(desk.focusNearest({3300}), std::nullopt);
  EXPECT_EQ(desk.focusNearest({4000, 900}), std::nullopt);  // no window: nothing is run
  EXPECT_EQ(sway.requests().size(), 5u);
  EXPECT_EQ(sway.requests()[3], frame(0, "[pid=3300] focus"));

  EXPECT_EQ(SwayDesk(dir / "absent.sock").focusNearest({3100}), std::nullopt);
}

TEST(SwayDesk, OneOfATerminalsWindowsIsToldByTheFirstNameOnlyItsTitleHolds) {
  // A terminal server 3100 with three windows, and a window of another process.
  constexpr std::string_view served = R"({"id":1,"type":"root","nodes":[{"id":5,"nodes":[
    {"id":11,"type":"con","pid":3100,"name":"ann@box: ~/dev/Alpha","nodes":[]},
    {"id":12,"type":"con","pid":3100,"name":"ann@box: ~/dev/beta","nodes":[]},
    {"id":13,"type":"con","pid":3100,"name":"codex — ~/dev/beta","nodes":[]},
    {"id":14,"type":"con","pid":3200,"name":"alpha notes","nodes":[]}]}]})";
  const auto windows = SwayDesk::windowsIn(served);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0], (SwayDesk::Window{11, 3100, "ann@box: ~/dev/Alpha"}));
  const struct {
    std::vector<std::string> names;
    std::optional<int64_t> id;
  } cases[] = {
      {{"alpha", "Codex"}, 11},  // in any case; another process's title does not count
      {{"beta", "Codex"}, 13},   // two hold the folder: the agent's name tells
      {{"beta", "claude"}, std::nullopt},
      {{"gamma", "Claude Code"}, std::nullopt},
      {{"", "ann"}, std::nullopt},  // an empty name holds nothing; every prompt shows the user
      {{}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SwayDesk::namedWindow(windows, 3100, c.names), c.id) << c.names.size();

  testing::TempDir dir;
  SocketPeer sway(dir / "sway-ipc.sock", SwayDesk::isWhole, [&](const std::string& request) {
    if (request == frame(4, "")) return frame(4, served);
    return frame(0, R"([{"success":true}])");
  });
  SwayDesk desk(dir / "sway-ipc.sock");
  EXPECT_EQ(desk.focusNearest({4000, 3100}, {"beta", "Codex"}), 3100);
  EXPECT_EQ(sway.requests().back(), frame(0, "[con_id=13] focus"));
  // No title tells: nothing is raised, not even one of them.
  const size_t asked = sway.requests().size();
  EXPECT_EQ(desk.focusNearest({4000, 3100}, {"gamma"}), std::nullopt);
  EXPECT_EQ(sway.requests().size(), asked + 2);  // the tree twice, no command
}

TEST(SwayDesk, IsTheSessionsDeskOnlyWithASocket) {
  testing::ScopedVariable unset("SWAYSOCK", nullptr);
  EXPECT_EQ(SwayDesk::ofThisSession(), nullptr);
  testing::ScopedVariable set("SWAYSOCK", "/run/user/1000/sway-ipc.1000.42.sock");
  EXPECT_NE(SwayDesk::ofThisSession(), nullptr);
}

}  // namespace
}  // namespace tidemark
