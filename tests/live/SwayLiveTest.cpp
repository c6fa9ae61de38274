// The live widget on a real Wayland desktop: headless sway with swaybg's wallpaper, foot's
// windows and a pointer device of the test's own, seen through grim; and `tidemark focus`
// across the windows of one foot server.
#include <gtest/gtest.h>
#include <signal.h>
#include <simdjson.h>

#include <algorithm>
#include <set>

#include "kit/process/ProcessTree.hpp"
#include "tests/live/SwaySession.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::eventually;
using testing::Geometry;
using testing::Screenshot;
using testing::SwaySession;

constexpr uint32_t wallpaper = 0x336699, otherWallpaper = 0x993366, footBackground = 0x00aa00;
// The small size's place on the 1280-point output: 24 points from its top and right.
constexpr Geometry smallWidget = {SwaySession::width - 24 - 170, 24, 170, 170};

// The output's top right corner, where the widgets stack.
constexpr Geometry topRight = {SwaySession::width - 300, 0, 300, 250};

// How many pixels of `g` (in output points) a shot of `region` shows in `color`.
size_t pixelsOf(const Screenshot& s, const Geometry& region, const Geometry& g, uint32_t color) {
  size_t n = 0;
  for (int y = g.y; y < g.y + g.height; ++y)
    for (int x = g.x; x < g.x + g.width; ++x) n += s.at(x - region.x, y - region.y) == color;
  return n;
}

// The widget's middle, well inside its rounded corners.
Geometry middleOf(const Geometry& g) {
  return {g.x + 20, g.y + 20, g.width - 40, g.height - 40};
}

// The widget of the session, small, in the dark theme, showing the placeholder of an empty
// container.
class SessionWidget {
 public:
  explicit SessionWidget(SwaySession& session) : session_(session) {
    const auto program = session.program(
        {"apps/tidemark-widget/tidemark-widget", "apps/tidemark-widget/tidemark-widget-live"});
    child_ =
        session.start({program.string(), "run", "--dir", container().string(), "--family", "small"},
                      {{"ASAN_OPTIONS", "detect_leaks=0"}, {"TIDEMARK_INTERFACE_STYLE", "Dark"}});
  }
  ~SessionWidget() {
    kill(child_->pid(), SIGTERM);
    child_->wait();
  }
  std::filesystem::path container() const { return session_.folder("group"); }

 private:
  SwaySession& session_;
  std::unique_ptr<Child> child_;
};

// Where the widget was left after a drag (widget-positions.conf's line of its left edge, of
// its top), once the file tells.
std::optional<std::pair<std::string, std::string>> keptPlace(const SessionWidget& widget) {
  const auto file = widget.container() / "widget-positions.conf";
  if (!std::filesystem::exists(file)) return std::nullopt;
  const std::string text = testing::readFile(file);
  const auto line = [&](const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? std::string()
                                   : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  return std::pair(line("x"), line("y"));
}

// Whether the widget covers the middle of `g`: not a pixel of it shows `behind` or a window.
bool widgetCovers(const SwaySession& session, const Geometry& g, uint32_t behind) {
  const Screenshot s = session.screenshot(topRight);
  return !s.pixels.empty() && pixelsOf(s, topRight, middleOf(g), behind) == 0 &&
         pixelsOf(s, topRight, middleOf(g), footBackground) == 0;
}

TEST(SwayWidget, IsSeenOverTheWallpaperWhicheverCameFirstAndUnderEveryWindow) {
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  // The wallpaper first, as sway's own configuration starts it: the widget comes over it.
  ASSERT_TRUE(session.startWallpaper(wallpaper));
  SessionWidget widget(session);
  EXPECT_TRUE(eventually([&] { return widgetCovers(session, smallWidget, wallpaper); }));
  // A wallpaper started after the widget stays below it too.
  ASSERT_TRUE(session.startWallpaper(otherWallpaper));
  EXPECT_TRUE(widgetCovers(session, smallWidget, otherWallpaper));

  // A window, tiled over the whole output, covers it.
  // foot runs a program of its own: the user's shell may be none (nobody's is nologin).
  const auto foot = session.start({"/usr/bin/foot", "--log-level=warning", "-o",
                                   "colors.background=00aa00", "--", "/bin/sleep", "600"});
  EXPECT_TRUE(eventually([&] {
    const Screenshot s = session.screenshot(topRight);
    const Geometry middle = middleOf(smallWidget);
    return !s.pixels.empty() &&
           pixelsOf(s, topRight, middle, footBackground) == size_t(middle.width * middle.height);
  }));
}

// A foot window of its own colour floating at 100, 100, 400 × 300 points (the session's rule
// for the app id "floating"), whose text cursor (an I-beam) the pointer takes over it.
std::unique_ptr<Child> floatingFoot(const SwaySession& session) {
  auto foot = session.start({"/usr/bin/foot", "--log-level=warning", "--app-id=floating", "-o",
                             "colors.background=00aa00", "--", "/bin/sleep", "600"});
  // Its colour inside, the wallpaper's outside.
  const bool shown = eventually([&] {
    const Screenshot s = session.screenshot({0, 0, SwaySession::width, SwaySession::height});
    return !s.pixels.empty() && s.at(300, 250) == footBackground &&
           s.at(700, 600) != footBackground;
  });
  return shown ? std::move(foot) : nullptr;
}

// Whether two colours differ by more than a shadow's faint edge.
bool apart(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48) return true;
  return false;
}

// The pointer's image (sway draws it into the output, so grim always shows it) as the pixels
// around a point that differ from `under`, a shot of them taken while the pointer was away.
class PointerImage {
 public:
  PointerImage(const SwaySession& session, int x, int y)
      : session_(session), around_{x - 32, y - 32, 64, 64}, under_(session.screenshot(around_)) {}

  // The pixels it covers now, as offsets from the point.
  std::set<std::pair<int, int>> shape() const {
    const Screenshot now = session_.screenshot(around_);
    std::set<std::pair<int, int>> covered;
    if (now.pixels.size() != under_.pixels.size()) return covered;
    for (int j = 0; j < around_.height; ++j)
      for (int i = 0; i < around_.width; ++i)
        if (apart(now.at(i, j), under_.at(i, j))) covered.insert({i - 32, j - 32});
    return covered;
  }

 private:
  const SwaySession& session_;
  Geometry around_;
  Screenshot under_;
};

// Whether the pointer's image is an arrow: it lies right of and below its hot spot (an I-beam's
// is centred on it) and reaches 10 points down.
bool isArrow(const std::set<std::pair<int, int>>& shape) {
  const auto beyond = std::count_if(shape.begin(), shape.end(),
                                    [](const auto& p) { return p.first < -1 || p.second < -1; });
  const bool reaches =
      std::any_of(shape.begin(), shape.end(), [](const auto& p) { return p.second >= 10; });
  return shape.size() > 20 && size_t(beyond) * 20 <= shape.size() && reaches;
}

// Over the widget the pointer shows the theme's arrow, as sway does over the desktop, also when
// it comes from a window that set another. (Over the menu the same enter sets it; there sway's
// pop-up grab keeps other windows' images away, so no other image could show.)
TEST(SwayWidget, ThePointerShowsTheArrowOverTheWidget) {
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  ASSERT_TRUE(session.startWallpaper(wallpaper));
  SessionWidget widget(session);
  ASSERT_TRUE(eventually([&] { return widgetCovers(session, smallWidget, wallpaper); }));
  const auto foot = floatingFoot(session);
  ASSERT_TRUE(foot);
  const auto pointer = session.pointer();
  ASSERT_TRUE(pointer->ready());
  const int x = smallWidget.x + 60, y = smallWidget.y + 60;
  ASSERT_TRUE(pointer->moveTo(640, 700));
  const PointerImage desktop(session, 700, 600), window(session, 300, 250), onWidget(session, x, y);

  ASSERT_TRUE(pointer->moveTo(700, 600));
  ASSERT_TRUE(eventually([&] { return isArrow(desktop.shape()); }));
  // foot's I-beam.
  ASSERT_TRUE(pointer->moveTo(300, 250));
  ASSERT_TRUE(eventually([&] {
    const auto text = window.shape();
    return !text.empty() && !isArrow(text);
  }));
  ASSERT_TRUE(pointer->moveTo(x, y));
  EXPECT_TRUE(eventually([&] { return isArrow(onWidget.shape()); }));

  session.screenshot({0, 0, SwaySession::width, SwaySession::height});
}

// The seat had no pointer when the widget started: each drag comes from a pointer device that
// appears later (a mouse plugged in) and goes after it, and each moves the widget as far as the
// pointer, 50 points left and 30 down in 10 motions, wherever sway's events found it.
TEST(SwayWidget, ADragInManySmallMotionsEndsWhereThePointerEnds) {
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  ASSERT_TRUE(session.startWallpaper(wallpaper));
  SessionWidget widget(session);
  ASSERT_TRUE(eventually([&] { return widgetCovers(session, smallWidget, wallpaper); }));
  // Its I-beam before the widget's arrow tells that the widget has the new pointer.
  const auto foot = floatingFoot(session);
  ASSERT_TRUE(foot);

  Geometry at = smallWidget;
  for (const std::string left : {"1036", "986"}) {
    const auto pointer = session.pointer();
    ASSERT_TRUE(pointer->ready());
    const int x = at.x + 60, y = at.y + 60;
    ASSERT_TRUE(pointer->moveTo(640, 700));
    const PointerImage onWidget(session, x, y);
    ASSERT_TRUE(pointer->moveTo(300, 250));
    ASSERT_TRUE(pointer->moveTo(x, y));
    ASSERT_TRUE(eventually([&] { return isArrow(onWidget.shape()); }));

    ASSERT_TRUE(pointer->press());
    for (int step = 1; step <= 10; ++step) ASSERT_TRUE(pointer->moveTo(x - 5 * step, y + 3 * step));
    ASSERT_TRUE(pointer->release());
    at.x -= 50, at.y += 30;
    const std::string top = "y=" + std::to_string(at.y);
    EXPECT_TRUE(eventually([&] { return keptPlace(widget) == std::pair("x=" + left, top); }))
        << testing::readFile(widget.container() / "widget-positions.conf");
    EXPECT_TRUE(eventually([&] { return widgetCovers(session, at, wallpaper); }));
  }
  session.screenshot({0, 0, SwaySession::width, SwaySession::height});
}

// The title of the window sway has focused; empty for none.
std::string focusedTitle(const SwaySession& session) {
  simdjson::dom::parser parser;
  simdjson::dom::element tree;
  if (parser.parse(session.swaymsg({"-r", "-t", "get_tree"})).get(tree)) return "";
  std::vector<simdjson::dom::element> nodes = {tree};
  while (!nodes.empty()) {
    const simdjson::dom::element node = nodes.back();
    nodes.pop_back();
    bool focused = false;
    std::string_view name;
    if (!node["focused"].get(focused) && focused && !node["pid"].error() && !node["name"].get(name))
      return std::string(name);
    for (const char* key : {"nodes", "floating_nodes"}) {
      simdjson::dom::array children;
      if (!node[key].get(children))
        for (simdjson::dom::element child : children) nodes.push_back(child);
    }
  }
  return "";
}

// The processes of any user that run `program`.
std::vector<int64_t> running(const std::filesystem::path& program) {
  std::vector<int64_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == program)
      pids.push_back(std::stoll(name));
  }
  return pids;
}

// A foot server owns every window it serves: the agent's is told by the folder its title
// shows; where no title tells it, nothing is raised and `focus` says where it runs.
TEST(SwayFocus, AFootServersWindowIsToldByItsTitleElseNoneIsClaimed) {
  SwaySession session;
  ASSERT_TRUE(session.ready()) << session.problem();
  const auto tidemark =
      session.program({"apps/tidemark/tidemark", "apps/tidemark/tidemark-full"}).string();
  const auto codex = testing::sleepNamed(session.folder("agent"), "codex");
  std::filesystem::permissions(
      codex, std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
      std::filesystem::perm_options::add);
  const auto alpha = session.folder("alpha"), beta = session.folder("beta");
  // Only a codex with a rollout of its folder is an agent.
  testing::writeCodexRollout(session.folder("home") / ".codex", alpha);
  const struct {
    std::string agents, other;
    bool told;
  } cases[] = {{"nobody@host: ~/alpha", "nobody@host: ~/beta", true},
               {"Terminal 1", "Terminal 2", false}};
  const auto server = session.start({"/usr/bin/foot", "--server", "--log-level=warning"});
  const std::filesystem::path socket = session.environment().at("XDG_RUNTIME_DIR") + "/foot-" +
                                       session.environment().at("WAYLAND_DISPLAY") + ".sock";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }));
  for (const auto& c : cases) {
    const auto windowOf = [&](const std::string& title, const std::filesystem::path& folder,
                              const std::string& program) {
      auto client = session.start({"/usr/bin/footclient", "--title", title, "--working-directory",
                                   folder.string(), "--", program, "60"});
      EXPECT_TRUE(eventually([&] { return focusedTitle(session) == title; })) << title;
      return client;
    };
    const auto agents = windowOf(c.agents, alpha, codex.string());
    const auto other = windowOf(c.other, beta, "/bin/sleep");
    ASSERT_EQ(focusedTitle(session), c.other);
    const std::vector<int64_t> found = running(codex);
    ASSERT_EQ(found.size(), 1u);
    const int64_t agent = found[0];
    ASSERT_EQ(ProcessTree::lineage(agent).at(1), server->pid());

    const testing::RunResult r =
        session.run({tidemark, "focus", "tidemark://focus?pid=" + std::to_string(agent)});
    if (c.told) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out,
                "raised the window of foot (" + std::to_string(server->pid()) + ") (sway)\n");
      EXPECT_EQ(focusedTitle(session), c.agents);
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find("Codex runs in a terminal (foot), in " + alpha.string()),
                std::string::npos)
          << r.err;
      EXPECT_EQ(focusedTitle(session), c.other);
    }
    // The programs of the server's windows end, and their windows with them.
    for (int64_t pid : running(codex)) kill(pid_t(pid), SIGKILL);
    for (int64_t pid : running("/usr/bin/sleep"))
      if (const auto up = ProcessTree::lineage(pid); up.size() > 1 && up[1] == server->pid())
        kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return focusedTitle(session).empty(); }));
  }
}

}  // namespace
}  // namespace tidemark
