// The one line that panels (waybar, polybar, i3blocks), tmux's status line and scripts show:
// per agent its fullest live window, or the chosen windows, with the time left, marked when the
// window runs out before its reset and when the agent's service is down, its account failed or
// the reading is old; in each panel's own form, coloured by level.
//
// Built from the stored snapshot, the services' issues and the windows' recent history
// through the presentation rules (rolled-over windows replaced, the stale note). Pure: the
// caller reads the files and the clock, and turns the statuses into issues
// (kit/status's `issues`).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Pace.hpp"
#include "kit/models/ServiceIssue.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::PanelLine {

enum class Form { plain, waybar, polybar, i3blocks, tmux, json };

// "plain", "waybar", "polybar", "i3blocks", "tmux", "json"; absent for any other name.
std::optional<Form> formFromName(std::string_view name);

// The snapshot as the store gave it.
enum class Source {
  present,  // `snapshot` holds it
  missing,  // no snapshot.json yet
  damaged,  // snapshot.json is there but is not a snapshot
};

struct Input {
  Source source = Source::missing;
  Snapshot snapshot;                     // when present
  std::map<Agent, ServiceIssue> issues;  // the agents whose service has an issue
  std::map<std::string, std::vector<PercentReading>> history;        // readings by window id
  std::vector<Agent> agents = {allAgents.begin(), allAgents.end()};  // the agents to show
  std::vector<std::string>
      windows;  // chosen window ids (any case), in order; empty: each agent's fullest
  Date now;
};

// The level of a window or of the whole line, the widget's usage levels (UsageLevel): warning
// from 60 %, critical from 85 % or when a window runs out before its reset.
enum class Level { normal, warning, critical };
std::string_view className(Level level);

// One shown window with what the line says of it.
struct Shown {
  UsageLimit limit;
  std::optional<Pace> pace;
  Level level = Level::normal;
};

// The windows the line shows, in order: each chosen window that is live, or each agent's fullest
// live window.
std::vector<Shown> shownWindows(const Input& input);

// How tmux's form marks the parts above the normal level: tmux styles (`fg=…,bg=…,bold`). A
// normal part and the separators carry no style of their own, so they take the status line's
// colours. The defaults bring their own ground, readable on tmux's green bar and on a dark one.
struct TmuxStyles {
  std::string warning = "fg=black,bg=yellow";
  std::string critical = "fg=white,bg=red,bold";
};

// Whether `style` can stand inside tmux's #[…]: letters, digits and , = # - _ only (no "]"
// that would end it early); the empty style marks nothing.
bool validTmuxStyle(std::string_view style);

// The line in `format`, without a line feed. Never fails: without a snapshot or with a damaged
// one it says so.
std::string line(const Input& input, Form format, const TmuxStyles& tmux = {});

// Every live window of the shown agents with its percent, time left, pace and forecast, each
// agent's service issue and account problem, and the time of the reading; one item a line.
std::string tooltip(const Input& input);

// Whether the agent's last account pass found it not installed here: nothing of it is shown.
bool notInstalled(const Snapshot& snapshot, Agent agent);

// What went wrong when the agent's only or first account was last asked: absent when nothing
// did, and when the agent is not installed.
std::optional<std::string> accountProblem(const Snapshot& snapshot, Agent agent);

// One of an agent's accounts whose last ask went wrong.
struct AccountProblem {
  std::optional<std::string> account;  // the further account (its windows' `account`)
  std::optional<std::string> name;     // what names it in a line; both absent for the first
  std::string problem;

  bool operator==(const AccountProblem&) const = default;
};

// Every account of the agent whose last ask went wrong, the first one first; none while the agent
// is not installed.
std::vector<AccountProblem> accountProblems(const Snapshot& snapshot, Agent agent);

// "runs out in 1h 10m, at 16:40" (the clock's form of the moment), "lasts" or empty without a
// forecast.
std::string forecastText(const Pace& pace, Date now);

}  // namespace tidemark::PanelLine
