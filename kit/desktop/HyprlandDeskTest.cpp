#include <gtest/gtest.h>

#include "kit/desktop/HyprlandDesk.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/SocketPeer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::SocketPeer;

// hyprctl -j clients, cut down.
constexpr std::string_view clients = R"([
  {"address":"0x5581","mapped":true,"workspace":{"id":1,"name":"1"},"class":"kitty","pid":5100},
  {"address":"0x5582","mapped":true,"workspace":{"id":2,"name":"2"},"class":"Cursor","pid":5200},
  {"address":"0x5583","mapped":false,"class":"","pid":-1}])";

TEST(HyprlandDesk, RequestsAndAnswers) {
  EXPECT_EQ(HyprlandDesk::clientsRequest, "j/clients");
  EXPECT_EQ(HyprlandDesk::focusRequest(5100), "dispatch focuswindow pid:5100");
  EXPECT_EQ(HyprlandDesk::windowPIDsIn(clients), (std::vector<int64_t>{5100, 5200}));
  EXPECT_EQ(HyprlandDesk::windowPIDsIn("unknown request"), std::vector<int64_t>{});
}

TEST(HyprlandDesk, FocusesTheNearestAncestorWithAWindowOverTheSocket) {
  testing::TempDir dir;
  SocketPeer hyprland(
      dir / ".socket.sock", [](std::string_view request) { return !request.empty(); },
      [](const std::string& request) {
        if (request == "j/clients") return std::string(clients);
        return std::string(request == "dispatch focuswindow pid:5200" ? "ok" : "No such window");
      });
  HyprlandDesk desk(dir / ".socket.sock");
  EXPECT_EQ(desk.focusNearest({6000, 5200}), 5200);
  EXPECT_FALSE(desk.focus(5100));
  EXPECT_EQ(hyprland.requests(),
            (std::vector<std::string>{"j/clients", "dispatch focuswindow pid:5200",
                                      "dispatch focuswindow pid:5100"}));
}

TEST(HyprlandDesk, TheSocketIsInTheInstancesFolder) {
  testing::TempDir runtime;
  std::filesystem::create_directories(runtime / "hypr/abc_1_2");
  EXPECT_EQ(HyprlandDesk::socketOf("abc_1_2", runtime.path()),
            runtime / "hypr/abc_1_2/.socket.sock");
  EXPECT_EQ(HyprlandDesk::socketOf("older_3", runtime.path()), "/tmp/hypr/older_3/.socket.sock");
  EXPECT_EQ(HyprlandDesk::socketOf("older_3", ""), "/tmp/hypr/older_3/.socket.sock");
  using namespace std::string_view_literals;
  for (std::string_view bad : {""sv, "."sv, ".."sv, "../../etc"sv, "a/b"sv, "a\0b"sv})
    EXPECT_EQ(HyprlandDesk::socketOf(bad, runtime.path()), std::nullopt) << bad;

  testing::ScopedVariable unset("HYPRLAND_INSTANCE_SIGNATURE", nullptr);
  EXPECT_EQ(HyprlandDesk::ofThisSession(), nullptr);
  testing::ScopedVariable traversal("HYPRLAND_INSTANCE_SIGNATURE", "..");
  EXPECT_EQ(HyprlandDesk::ofThisSession(), nullptr);
}

}  // namespace
}  // namespace tidemark
