// tidemark line: the one line of a panel, tmux's status line or a script, from the stored
// snapshot, status.json and the windows' recent history; with --follow a new line whenever one
// of the documents is replaced and whenever the line changes with time alone.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "apps/tidemark/AgentList.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/PanelInput.hpp"
#include "kit/models/Presentation.hpp"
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
class DocumentWatch {
 public:
  explicit DocumentWatch(std::filesystem::path folder)
      : folder_(std::move(folder)), fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    arm();
  }
  ~DocumentWatch() {
    if (fd_ >= 0) close(fd_);
  }
  DocumentWatch(const DocumentWatch&) = delete;
  DocumentWatch& operator=(const DocumentWatch&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Waits up to `timeout` (forever when absent); whether a document was written or replaced.
  bool wait(std::optional<Seconds> timeout) {
    int ms = -1;
    if (timeout) ms = static_cast<int>(std::clamp(std::ceil(timeout->count() * 1000), 0.0, 8.64e7));
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    return drain();
  }

 private:
  void arm() {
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
  std::string awaited_;  // while the folder is missing: the name that comes next on its path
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

void print(const std::string& line) {
  std::cout << line << "\n" << std::flush;
}

int follow(const PanelLine::Input& shape, const std::filesystem::path& folder,
           PanelLine::Form form) {
  DocumentWatch watch(folder);
  if (!watch.ok()) return fail("tidemark line: cannot watch " + folder.string());
  PanelLine::Input in = inputAt(shape, folder, currentDate());
  std::string last = PanelLine::line(in, form);
  print(last);
  while (std::cout) {
    std::optional<Date> next = nextChange(in);
    std::optional<Seconds> timeout;
    if (next) timeout = *next - currentDate();
    bool replaced = watch.wait(timeout);
    in = inputAt(shape, folder, currentDate());
    std::string now = PanelLine::line(in, form);
    if (replaced || now != last) print(now);
    last = std::move(now);
  }
  return ok;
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
  auto folder = stateFolder(args);
  if (!folder)
    return fail("tidemark line: no state folder (set XDG_STATE_HOME or HOME, or give --dir)");

  PanelLine::Input shape;
  shape.agents = *agents;
  shape.windows = args.values("--window");
  PanelLine::Input in = inputAt(shape, *folder, *now);
  nameUnknownLineWindows(in);
  if (args.has("--follow")) return follow(shape, *folder, *form);
  print(PanelLine::line(in, *form));
  return ok;
}

}  // namespace

const Command& lineCommand() {
  static const Command command{
      "line",
      "[--format F] [--agents LIST] [--window ID]... [--follow] [--dir DIR]",
      "Prints one line for a panel or tmux: each agent's fullest window.\n"
      "Per agent its percent and time left (\"Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h\"). A \"!\"\n"
      "marks a window that at its pace runs out before it starts over; \"(down)\", \"(degraded)\" and \"(account)\" mark an\n"
      "agent whose service has an issue or whose account could not be asked; \"as of 14:05\"\n"
      "ends a line read more than ten minutes ago.\n\n"
      "Forms: plain; waybar (JSON with text, tooltip, class and percentage); polybar and tmux\n"
      "(coloured marks); i3blocks (JSON for format=json); json (every shown window). The class\n"
      "and colour: normal, warning from 60 %, critical from 85 % or when a window runs out.\n\n"
      "With --follow it prints a new line whenever snapshot.json or status.json is replaced and\n"
      "whenever the line changes with time alone, and keeps going when they are missing or\n"
      "damaged (its line says so): for waybar's and polybar's continuous modules.",
      {{"--format",
        "F",
        "plain, waybar, polybar, i3blocks, tmux or json (default: plain)",
        {"plain", "waybar", "polybar", "i3blocks", "tmux", "json"}},
       agentsOption(),
       {"--window", "ID", "show this window (\"codex|Weekly\"); repeat for more"},
       {"--follow", "", "keep printing a line at every change"},
       {"--dir", "DIR", "the state folder (default: $XDG_STATE_HOME/tidemark)"},
       nowOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
