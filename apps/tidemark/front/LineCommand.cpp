// tidemark line: the one line of a panel, tmux's status line or a script, from the stored
// snapshot, status.json and the windows' recent history; with --follow a new line whenever one
// of the documents is replaced and whenever the line changes with time alone.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/PanelInput.hpp"
#include "kit/models/Presentation.hpp"
#include "kit/support/Descriptor.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

constexpr Seconds staleAfter{600};

// When the line may next read differently with no file changed: the next minute boundary of a
// window's time left (a reset passing is one of them) and the moment the stale note becomes due.
std::optional<Date> nextChange(const PanelLine::Input& in) {
  std::optional<Date> next;
  auto consider = [&](Date d) {
    if (d > in.now && (!next || d < *next)) next = d;
  };
  if (in.source != PanelLine::Source::present) return next;
  for (const UsageLimit& limit : liveLimits(in.snapshot, in.now))
    if (limit.resetsAt && *limit.resetsAt > in.now)
      consider(in.now + Seconds(std::fmod((*limit.resetsAt - in.now).count(), 60.0)));
  consider(in.snapshot.readAt + staleAfter + Seconds(0.001));
  return next;
}

// Watches the state folder for snapshot.json and status.json being written, replaced or
// removed; while the folder does not exist, its nearest existing ancestor for its coming.
// Where the kernel gives no inotify instance, it looks at the documents every 2 seconds instead.
class DocumentWatch {
 public:
  explicit DocumentWatch(std::filesystem::path folder)
      : folder_(std::move(folder)), fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) {
      std::cerr << "tidemark line: no inotify instance (" << std::strerror(errno)
                << "): a replaced document is noticed within 2 seconds\n";
      looked_ = stamps();
    }
    arm();
  }
  ~DocumentWatch() {
    if (fd_ >= 0) close(fd_);
  }
  DocumentWatch(const DocumentWatch&) = delete;
  DocumentWatch& operator=(const DocumentWatch&) = delete;

  enum class Woken { timeout, replaced, readerGone };

  // Waits up to `timeout` (forever when absent) for a document to be written or replaced, or
  // for the reader of `output` to go away (a panel that quit: a pipe's reader closed). Without
  // inotify it looks at the documents at least every 2 seconds.
  Woken wait(std::optional<Seconds> timeout, int output) {
    int ms = -1;
    if (timeout) ms = static_cast<int>(std::clamp(std::ceil(timeout->count() * 1000), 0.0, 8.64e7));
    if (fd_ < 0) ms = ms < 0 ? lookMs : std::min(ms, lookMs);
    // Asked for no event, the output still reports POLLERR, POLLHUP and POLLNVAL; a missing
    // inotify descriptor (-1) is passed over.
    pollfd p[2] = {{fd_, POLLIN, 0}, {output, 0, 0}};
    int ready = poll(p, 2, ms);
    if (ready > 0 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) return Woken::readerGone;
    if (fd_ < 0) {
      auto now = stamps();
      return std::exchange(looked_, now) != now ? Woken::replaced : Woken::timeout;
    }
    if (ready <= 0) return Woken::timeout;
    return drain() ? Woken::replaced : Woken::timeout;
  }

  // Whether whatever read the lines has closed its end.
  bool readerGone() const { return readerGone_; }

 private:
  static constexpr int lookMs = 2000;
  // What a look compares: each document's inode, size and modification time.
  std::vector<std::array<long long, 4>> stamps() const {
    std::vector<std::array<long long, 4>> out;
    for (const char* name : {"snapshot.json", "status.json"}) {
      struct stat s {};
      if (stat((folder_ / name).c_str(), &s) != 0) s = {};
      out.push_back({static_cast<long long>(s.st_ino), static_cast<long long>(s.st_size),
                     static_cast<long long>(s.st_mtim.tv_sec), s.st_mtim.tv_nsec});
    }
    return out;
  }

  void arm() {
    if (fd_ < 0) return;
    // The removed watch's own IN_IGNORED event is told apart by its descriptor.
    if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
    watchingFolder_ = true;
    std::filesystem::path target = folder_;
    std::error_code error;
    while (!std::filesystem::is_directory(target, error) && target.has_relative_path()) {
      awaited_ = target.filename().string();
      target = target.parent_path();
      watchingFolder_ = false;
    }
    uint32_t mask = watchingFolder_ ? IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                          IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF
                                    : IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    watch_ = inotify_add_watch(fd_, target.c_str(), mask | IN_ONLYDIR);
  }

  bool drain() {
    alignas(inotify_event) char buffer[8192];
    bool changed = false, rearm = false;
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        std::string_view name = event->len ? std::string_view(event->name) : "";
        // Events of a watch given up before are left alone.
        bool own = event->wd == watch_;
        // The folder coming or going is no document replaced: a line only if it reads otherwise.
        if (own && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
          rearm = true;
        else if (own && !watchingFolder_ && name == awaited_)
          rearm = true;
        else if (own && watchingFolder_ && (name == "snapshot.json" || name == "status.json"))
          changed = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (rearm) arm();
    return changed;
  }

  std::filesystem::path folder_;
  int fd_ = -1;
  int watch_ = -1;
  bool watchingFolder_ = false;
  bool readerGone_ = false;
  std::string awaited_;  // while the folder is missing: the name that comes next on its path
  std::vector<std::array<long long, 4>> looked_;  // without inotify: the last look's stamps
};

PanelLine::Input inputAt(const PanelLine::Input& shape, const std::filesystem::path& folder,
                         Date now) {
  PanelLine::Input in;
  in.agents = shape.agents;
  in.windows = shape.windows;
  in.now = now;
  readPanelInput(folder, in);
  return in;
}

// Prints `line` (in its printable form: it holds the stored documents' texts) and its line
// feed; false, said on standard error, when they cannot be written (a full disk, a reader gone).
bool print(const std::string& line) {
  if (std::error_code error = writeAll(STDOUT_FILENO, printable(line) + "\n")) {
    fail("tidemark line: cannot write the line: " + error.message());
    return false;
  }
  return true;
}

int follow(const PanelLine::Input& shape, const std::filesystem::path& folder, PanelLine::Form form,
           const PanelLine::TmuxStyles& styles) {
  DocumentWatch watch(folder);
  PanelLine::Input in = inputAt(shape, folder, currentDate());
  std::string last = PanelLine::line(in, form, styles);
  if (!print(last)) return failure;
  for (;;) {
    std::optional<Date> next = nextChange(in);
    std::optional<Seconds> timeout;
    if (next) timeout = *next - currentDate();
    auto woken = watch.wait(timeout, STDOUT_FILENO);
    if (woken == DocumentWatch::Woken::readerGone) return failure;
    in = inputAt(shape, folder, currentDate());
    std::string now = PanelLine::line(in, form, styles);
    if ((woken == DocumentWatch::Woken::replaced || now != last) && !print(now)) return failure;
    last = std::move(now);
  }
}

// A mistyped window id is named once, with the closest id the snapshot knows; it still counts
// (the window may come later).
void nameUnknownLineWindows(const PanelLine::Input& in) {
  if (in.source != PanelLine::Source::present) return;
  std::vector<std::string> known;
  for (const UsageLimit& limit : in.snapshot.limits) known.push_back(limit.id());
  nameUnknownWindows("tidemark line", in.windows, known, false);
}

int run(const Args& args) {
  auto form = PanelLine::formFromName(args.value("--format").value_or("plain"));
  if (!form)
    return usageError("tidemark line: --format is plain, waybar, polybar, i3blocks, tmux or json");
  auto agents = agentsFrom(args, "tidemark line");
  if (!agents) return usage;
  if (args.has("--follow") && args.has("--now"))
    return usageError("tidemark line: --follow follows the clock; leave out --now");
  auto now = nowFrom(args, "tidemark line");
  if (!now) return usage;
  auto folder = stateFolder(args, "tidemark line");
  if (!folder) return failure;

  PanelLine::TmuxStyles styles;
  for (auto [option, style] : {std::pair{"--warning-style", &styles.warning},
                               std::pair{"--critical-style", &styles.critical}}) {
    if (auto given = args.value(option)) *style = *given;
    if (!PanelLine::validTmuxStyle(*style))
      return usageError(std::string("tidemark line: ") + option +
                        " is a tmux style such as fg=yellow,bold (letters, digits and , = # - _)");
  }

  PanelLine::Input shape;
  shape.agents = *agents;
  shape.windows = args.values("--window");
  PanelLine::Input in = inputAt(shape, *folder, *now);
  nameUnknownLineWindows(in);
  // A reader that went away is a failed write, not the end of the program.
  signal(SIGPIPE, SIG_IGN);
  if (args.has("--follow")) return follow(shape, *folder, *form, styles);
  return print(PanelLine::line(in, *form, styles)) ? ok : failure;
}

}  // namespace

const Command& lineCommand() {
  static const Command command{
      "line",
      "[--format F] [--agents LIST] [--window ID]... [--warning-style S] [--critical-style S] "
      "[--follow] [--dir DIR]",
      "Prints one line for a panel or tmux: each agent's fullest window.\n"
      "Per agent its percent and time left (\"Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h\"). A "
      "\"!\"\n"
      "marks a window that at its pace runs out before it starts over; \"(down)\", \"(degraded)\" "
      "and \"(account)\" mark an\n"
      "agent whose service has an issue or whose account could not be asked; \"as of 14:05\"\n"
      "ends a line read more than ten minutes ago.\n\n"
      "Forms: plain; waybar (JSON with text, tooltip, class and percentage); polybar and tmux\n"
      "(coloured marks); i3blocks (JSON for format=json); json (every shown window). The class\n"
      "and colour: normal, warning from 60 %, critical from 85 % or when a window runs out.\n"
      "In tmux's form a normal part takes the status line's own colours; warning and critical\n"
      "parts are marked with --warning-style and --critical-style (tmux styles; by default\n"
      "black on yellow and bold white on red, readable on tmux's green bar and on a dark one).\n\n"
      "With --follow it prints a new line whenever snapshot.json or status.json is replaced and\n"
      "whenever the line changes with time alone, and keeps going when they are missing or\n"
      "damaged (its line says so): for waybar's and polybar's continuous modules.",
      {{"--format",
        "F",
        "plain, waybar, polybar, i3blocks, tmux or json (default: plain)",
        {"plain", "waybar", "polybar", "i3blocks", "tmux", "json"}},
       agentsOption(),
       {"--window", "ID", "show this window (\"codex|Weekly\"); repeat for more"},
       {"--warning-style", "S",
        "tmux's form: the style of a warning part (default: fg=black,bg=yellow; empty: none)"},
       {"--critical-style", "S",
        "tmux's form: the style of a critical part (default: fg=white,bg=red,bold)"},
       {"--follow", "", "keep printing a line at every change"},
       dirOption(),
       nowOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
