// `tidemark line --format tmux --follow` in the status line of a real tmux server, set up as the
// README says, read back cell by cell: a second private tmux server holds a client of the first
// in one of its panes, and `capture-pane -e` gives that client's screen with its colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TmuxServer;

// One character of the screen with the SGR colours it was drawn in ("30" … "37", "38;5;208",
// "" for the terminal's default).
struct Cell {
  std::string text;
  std::string fg, bg;
  bool bold = false;
};

// The cells of one line of `capture-pane -e`, following its SGR sequences.
std::vector<Cell> cells(const std::string& line) {
  std::vector<Cell> out;
  Cell pen;
  for (size_t i = 0; i < line.size();) {
    if (line.compare(i, 2, "\x1b[") == 0) {
      const size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<std::string> codes;
      std::string params = line.substr(i + 2, end - i - 2);
      for (size_t at = 0; at <= params.size();) {
        const size_t semi = std::min(params.find(';', at), params.size());
        codes.push_back(params.substr(at, semi - at));
        at = semi + 1;
      }
      for (size_t k = 0; k < codes.size(); ++k) {
        const int code = codes[k].empty() ? 0 : std::stoi(codes[k]);
        if (code == 0) {
          pen = {};
        } else if (code == 1) {
          pen.bold = true;
        } else if (code == 22) {
          pen.bold = false;
        } else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == "5") {
          (code == 38 ? pen.fg : pen.bg) = codes[k] + ";5;" + codes[k + 2];
          k += 2;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
          pen.fg = codes[k];
        } else if (code == 39) {
          pen.fg.clear();
        } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
          pen.bg = codes[k];
        } else if (code == 49) {
          pen.bg.clear();
        }
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character.
    size_t length = 1;
    while (i + length < line.size() &&
           (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80)
      ++length;
    Cell c = pen;
    c.text = line.substr(i, length);
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string textOf(const std::vector<Cell>& row) {
  std::string text;
  for (const Cell& c : row) text += c.text;
  return text;
}

// The cell where `part` begins in `row`; absent when the row does not hold it.
std::optional<Cell> cellOf(const std::vector<Cell>& row, const std::string& part) {
  for (size_t start = 0; start < row.size(); ++start) {
    std::string from;
    for (size_t k = start; k < row.size() && from.size() < part.size(); ++k) from += row[k].text;
    if (from == part) return row[start];
  }
  return std::nullopt;
}

// A window of `agent` at `percent` that starts over in ten minutes, near the end of its five
// hours: its level comes from its percent alone, never from running out at its pace.
UsageLimit window(Agent agent, double percent) {
  return {agent, "5h", percent, currentDate() + Seconds(600), 5 * 3600.0, std::nullopt};
}

struct Colours {
  std::string fg, bg;
  bool bold = false;
};

void expectColours(const std::vector<Cell>& row, const std::string& part, const Colours& want,
                   const std::string& name) {
  const auto cell = cellOf(row, part);
  ASSERT_TRUE(cell) << name << ": no \"" << part << "\" in " << textOf(row);
  EXPECT_EQ(cell->fg, want.fg) << name << ": " << part;
  EXPECT_EQ(cell->bg, want.bg) << name << ": " << part;
  EXPECT_EQ(cell->bold, want.bold) << name << ": " << part;
}

// The number of `tidemark line` followers of `folder` still running.
int followersOf(const std::filesystem::path& folder) {
  const auto r = testing::run(
      {"/usr/bin/pgrep", "-f", "line --format tmux --follow --dir " + folder.string()});
  return int(std::count(r.out.begin(), r.out.end(), '\n'));
}

TEST(TmuxStatusLine, NormalPartsTakeTheBarsColoursMarkedOnesAreReadableOnAnyBar) {
  TempDir tmp;
  const auto group = tmp / "group";
  Snapshot snapshot;
  snapshot.readAt = currentDate();
  snapshot.limits = {window(Agent::claude, 20), window(Agent::codex, 82),
                     window(Agent::cursor, 97)};
  ASSERT_FALSE(SnapshotStore(group).write(snapshot));
  const std::string tidemark = testing::builtProgram("apps/tidemark/tidemark").string();

  const Colours tmuxBar{"30", "42"}, darkBar{"37", "40"};
  const struct {
    std::string name;
    std::string barStyle;  // status-style; empty: tmux's own (black on green)
    std::string options;   // more options of `tidemark line`
    Colours bar, warning, critical;
  } cases[] = {
      {"tmux's default bar", "", "", tmuxBar, {"30", "43"}, {"37", "41", true}},
      {"a dark bar", "bg=black,fg=white", "", darkBar, {"30", "43"}, {"37", "41", true}},
      {"the user's styles",
       "bg=black,fg=white",
       "--warning-style fg=colour208 --critical-style fg=red,bold",
       darkBar,
       {"38;5;208", "40"},
       {"31", "40", true}},
  };
  for (const auto& c : cases) {
    const std::string id = std::to_string(getpid()) + "-" + std::to_string(&c - cases);
    // The line's server as a user sets it up: a file of settings, started detached.
    TmuxServer line(tmp / "tmux", "tm-line-" + id);
    const auto conf = tmp / ("tmux-" + id + ".conf");
    testing::writeFile(
        conf, "set -g status-right '#(ASAN_OPTIONS=detect_leaks=0 " + tidemark +
                  " line --format tmux --follow --dir " + group.string() + " " + c.options +
                  ")'\nset -g status-right-length 120\n"
                  "set -g status-interval 1\n" +
                  (c.barStyle.empty() ? "" : "set -g status-style " + c.barStyle + "\n"));
    ASSERT_EQ(
        line.tmux({"new-session", "-d", "-s", "work", "-x", "150", "-y", "6", "/bin/sh"}).status,
        0);
    ASSERT_EQ(line.tmux({"source-file", conf.string()}).status, 0);
    // A client of it, in a pane of a second server.
    TmuxServer host(tmp / "tmux", "tm-host-" + id);
    std::string attach = "TMUX= ";
    for (const auto& word : line.command({"attach", "-t", "work"})) attach += word + " ";
    ASSERT_EQ(host.tmux({"new-session", "-d", "-s", "screen", "-x", "150", "-y", "8", "-e",
                         "TMUX_TMPDIR=" + (tmp / "tmux").string(), attach})
                  .status,
              0);

    std::vector<Cell> status;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const auto screen = host.tmux({"capture-pane", "-p", "-e", "-t", "screen"}).out;
      // The client's status line is the last line of its pane.
      std::vector<std::string> lines;
      for (size_t at = 0; at < screen.size();) {
        const size_t nl = std::min(screen.find('\n', at), screen.size());
        lines.push_back(screen.substr(at, nl - at));
        at = nl + 1;
      }
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      if (!lines.empty() && lines.back().find("Cursor") != std::string::npos) {
        status = cells(lines.back());
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(status.empty()) << c.name << ": the line never showed";
    expectColours(status, "Claude 20%", c.bar, c.name);
    expectColours(status, "Codex 82%", c.warning, c.name);
    expectColours(status, "Cursor 97%", c.critical, c.name);
    // The separators are the bar's own, and none ends the line.
    expectColours(status, " \u00b7 Cursor", c.bar, c.name);
    std::string text = textOf(status);
    text.erase(text.find_last_not_of(' ') + 1);
    const auto last = text.rfind("Cursor 97%");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.find("\u00b7", last), std::string::npos) << c.name << ": " << text;
  }
  // With their servers gone, the followers end too.
  EXPECT_TRUE(testing::eventually([&] { return followersOf(group) == 0; }, 15s, 100ms))
      << followersOf(group) << " followers left";
}

}  // namespace
}  // namespace tidemark
