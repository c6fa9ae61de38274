#include "kit/models/PanelLine.hpp"

#include <algorithm>
#include <cmath>

#include "kit/models/Format.hpp"
#include "kit/models/Presentation.hpp"
#include "kit/models/UsageLevel.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::PanelLine {

namespace {

constexpr std::string_view separator = " \u00b7 ";

Level levelOf(const UsageLimit& limit, const std::optional<Pace>& pace) {
  if (pace && pace->forecast == Pace::Forecast::runsOut) return Level::critical;
  switch (usageLevel(limit.percentUsed)) {
    case UsageLevel::low:
      return Level::normal;
    case UsageLevel::elevated:
      return Level::warning;
    case UsageLevel::high:
      break;
  }
  return Level::critical;
}

Shown shown(const Input& input, const UsageLimit& limit) {
  auto found = input.history.find(limit.id());
  std::span<const PercentReading> readings;
  if (found != input.history.end()) readings = found->second;
  auto p = pace(limit, readings, input.now);
  return {limit, p, levelOf(limit, p)};
}

bool wanted(const Input& input, Agent agent) {
  return std::ranges::find(input.agents, agent) != input.agents.end();
}

// The brief mark of an agent's service issue.
std::vector<std::string> serviceMarks(const Input& input, Agent agent) {
  if (auto s = input.issues.find(agent); s != input.issues.end())
    return {s->second.degraded ? "degraded" : "down"};
  return {};
}

// One agent's or one window's part of the line, its text and its level.
struct Segment {
  std::string text;
  Level level = Level::normal;
  std::vector<std::string> marks;  // said after it in brackets; each raises it to a warning
};

// Whether `window` is of the account of `problem`: a further account's names it, the first's
// is every window of this machine no further account names. A window another machine read is
// of none of them (its host has problems of its own).
bool isOf(const UsageLimit& window, const AccountProblem& problem, const Snapshot& snapshot) {
  if (window.host) return false;
  if (problem.account) return window.account == problem.account;
  auto further = snapshot.furtherAccounts.find(window.agent);
  return further == snapshot.furtherAccounts.end() ||
         std::ranges::none_of(further->second,
                              [&](const AccountStatus& a) { return a.account == window.account; });
}

Segment windowSegment(const Input& input, const Shown& w) {
  Segment s{std::string(info(w.limit.agent).title), w.level};
  if (!input.windows.empty())
    s.text.append(" ").append(shortTitle(w.limit));
  else if (auto account = w.limit.accountName())
    s.text.append(" ").append(*account);
  s.text.append(" ").append(Format::percent(w.limit.percentUsed));
  if (w.pace && w.pace->forecast == Pace::Forecast::runsOut) s.text += "!";
  s.text.append(" ").append(timeLeft(w.limit, input.now));
  // The agent refused a turn on this window's limit: say why.
  if (w.limit.reachedReason) s.text.append(" (").append(*w.limit.reachedReason).append(")");
  return s;
}

std::vector<Segment> segments(const Input& input) {
  std::vector<Shown> windows = shownWindows(input);
  std::vector<Segment> out;
  for (Agent agent : input.agents) {
    auto problems = accountProblems(input.snapshot, agent);
    // Each account that went wrong is marked once, after the last shown window of it.
    std::vector<std::optional<size_t>> lastOf(problems.size());
    bool any = false;
    for (const Shown& w : windows) {
      if (w.limit.agent != agent) continue;
      any = true;
      out.push_back(windowSegment(input, w));
      for (size_t i = 0; i < problems.size(); ++i)
        if (isOf(w.limit, problems[i], input.snapshot)) lastOf[i] = out.size() - 1;
    }
    bool untold = false;
    for (const auto& at : lastOf) {
      if (!at)
        untold = true;
      else if (out[*at].marks.empty())
        out[*at].marks.push_back("account");
    }
    std::vector<std::string> agentMarks = serviceMarks(input, agent);
    // An account none of whose windows is shown is marked on the agent.
    if (untold) agentMarks.push_back("account");
    if (agentMarks.empty()) continue;
    if (!any) out.push_back({std::string(info(agent).title), Level::warning});
    // The service's issue first, then the account's.
    for (const auto& m : out.back().marks)
      if (std::ranges::find(agentMarks, m) == agentMarks.end()) agentMarks.push_back(m);
    out.back().marks = std::move(agentMarks);
  }
  for (Segment& s : out) {
    if (s.marks.empty()) continue;
    std::string joined;
    for (const auto& m : s.marks) joined += (joined.empty() ? "" : ", ") + m;
    s.text.append(" (").append(joined).append(")");
    s.level = std::max(s.level, Level::warning);
  }
  // A machine followed that has gone wrong: its name and its problem. One not answered yet is
  // no mark: the daemon has only just started to follow it.
  for (const auto& [host, state] : input.snapshot.hosts)
    if (state.problem && *state.problem != "unknown")
      out.push_back({host + " (" + *state.problem + ")", Level::warning});
  return out;
}

Level worst(const std::vector<Segment>& parts) {
  Level level = Level::normal;
  for (const auto& s : parts) level = std::max(level, s.level);
  return level;
}

// What the line says without a snapshot to show, or with one that shows nothing.
std::optional<std::string> emptyText(const Input& input) {
  switch (input.source) {
    case Source::missing:
      return "Tidemark: no snapshot yet";
    case Source::damaged:
      return "Tidemark: snapshot unreadable";
    case Source::present:
      break;
  }
  return std::nullopt;
}

std::string doubled(std::string_view text, char c) {
  std::string out;
  for (char x : text) {
    out += x;
    if (x == c) out += c;
  }
  return out;
}

// The colours of the levels in the panels' own forms.
std::string_view hexColor(Level level) {
  switch (level) {
    case Level::normal:
      return "#8fbf7f";
    case Level::warning:
      return "#e5b454";
    case Level::critical:
      return "#e06c5f";
  }
  return "#8fbf7f";
}

// A part of tmux's line: plain at the normal level, else in its level's style and back to the
// status line's own (#[default]) after it.
std::string tmuxPart(const Segment& s, const TmuxStyles& styles) {
  const std::string& style = s.level == Level::critical  ? styles.critical
                             : s.level == Level::warning ? styles.warning
                                                         : std::string();
  if (style.empty()) return doubled(s.text, '#');
  return "#[" + style + "]" + doubled(s.text, '#') + "#[default]";
}

double fullestPercent(const Input& input) {
  double fullest = 0;
  for (const Shown& w : shownWindows(input)) fullest = std::max(fullest, w.limit.percentUsed);
  return fullest;
}

std::string plainText(const Input& input, const std::vector<Segment>& parts) {
  std::string text;
  for (const auto& s : parts) text += (text.empty() ? "" : std::string(separator)) + s.text;
  if (auto note = staleNote(input.snapshot, input.now))
    text += (text.empty() ? "" : std::string(separator)) + *note;
  if (text.empty()) text = "Tidemark: no windows";
  return text;
}

std::string coloured(const Input& input, const std::vector<Segment>& parts, Form format,
                     const TmuxStyles& tmux) {
  std::string text;
  for (const auto& s : parts) {
    if (!text.empty()) text += std::string(separator);
    if (format == Form::tmux)
      text += tmuxPart(s, tmux);
    else
      text += "%{F" + std::string(hexColor(s.level)) + "}" + doubled(s.text, '%') + "%{F-}";
  }
  if (auto note = staleNote(input.snapshot, input.now)) {
    if (!text.empty()) text += std::string(separator);
    text += format == Form::tmux ? doubled(*note, '#') : doubled(*note, '%');
  }
  if (text.empty()) text = "Tidemark: no windows";
  return text;
}

std::string jsonLine(const Input& input, const std::string& text, Level level) {
  JsonWriter w;
  w.beginObject().key("text").string(text).key("class").string(className(level));
  w.key("percentage").number(std::round(fullestPercent(input)));
  w.key("windows").beginArray();
  for (const Shown& s : shownWindows(input)) {
    w.beginObject().key("id").string(s.limit.id()).key("agent").string(rawValue(s.limit.agent));
    w.key("title").string(s.limit.title).key("percent").number(s.limit.percentUsed);
    w.key("timeLeft").string(timeLeft(s.limit, input.now));
    w.key("class").string(className(s.level));
    if (s.limit.reachedReason) w.key("reachedReason").string(*s.limit.reachedReason);
    if (auto account = s.limit.accountName()) w.key("account").string(*account);
    if (s.pace) {
      w.key("evenPercent").number(std::round(s.pace->evenPercent * 10) / 10);
      w.key("ahead").number(std::round(s.pace->ahead * 10) / 10);
      w.key("runsOut").boolean(s.pace->forecast == Pace::Forecast::runsOut);
    }
    w.endObject();
  }
  w.endArray();
  // The conversations that wait for their user, so that a bar can call the user to them.
  bool anyWaits = std::ranges::any_of(
      input.snapshot.conversations, [](const Conversation& c) { return c.waitingFor.has_value(); });
  if (anyWaits) w.key("waiting").beginArray();
  for (const Conversation& c : input.snapshot.conversations) {
    if (!c.waitingFor) continue;
    w.beginObject().key("agent").string(rawValue(c.agent)).key("name").string(c.name);
    w.key("project").string(c.project).key("waitingFor").string(*c.waitingFor);
    w.key("pid").integer(c.pid).endObject();
  }
  if (anyWaits) w.endArray();
  if (auto note = staleNote(input.snapshot, input.now); note && input.source == Source::present)
    w.key("stale").string(*note);
  w.endObject();
  return w.failed() ? "{}" : w.take();
}

}  // namespace

std::optional<Form> formFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, Form> names[] = {
      {"plain", Form::plain},       {"waybar", Form::waybar}, {"polybar", Form::polybar},
      {"i3blocks", Form::i3blocks}, {"tmux", Form::tmux},     {"json", Form::json}};
  for (const auto& [n, f] : names)
    if (n == name) return f;
  return std::nullopt;
}

std::string_view className(Level level) {
  switch (level) {
    case Level::normal:
      return "normal";
    case Level::warning:
      return "warning";
    case Level::critical:
      return "critical";
  }
  return "normal";
}

std::vector<Shown> shownWindows(const Input& input) {
  if (input.source != Source::present) return {};
  std::vector<UsageLimit> live = liveLimits(input.snapshot, input.now);
  std::vector<Shown> out;
  if (!input.windows.empty()) {
    for (const std::string& id : input.windows)
      for (const UsageLimit& limit : live)
        if (Text::equalIgnoringCase(limit.id(), id) && wanted(input, limit.agent))
          out.push_back(shown(input, limit));
    return out;
  }
  // The fullest window of each agent's account (of each of its accounts where it has several).
  for (Agent agent : input.agents) {
    std::vector<const UsageLimit*> fullest;
    for (const UsageLimit& limit : live) {
      if (limit.agent != agent) continue;
      auto same = std::ranges::find_if(
          fullest, [&](const UsageLimit* f) { return f->account == limit.account; });
      if (same == fullest.end())
        fullest.push_back(&limit);
      else if (limit.percentUsed > (*same)->percentUsed)
        *same = &limit;
    }
    for (const UsageLimit* limit : fullest) out.push_back(shown(input, *limit));
  }
  return out;
}

std::string forecastText(const Pace& pace, Date now) {
  switch (pace.forecast) {
    case Pace::Forecast::unknown:
      return "";
    case Pace::Forecast::lasts:
      return "lasts";
    case Pace::Forecast::runsOut:
      break;
  }
  Date at = pace.runsOutAt.value_or(now);
  if (at <= now) return "ran out";
  return "runs out in " + Format::shortDuration((at - now).count(), false) + ", at " +
         Format::clock(at, now);
}

std::string tooltip(const Input& input) {
  if (auto empty = emptyText(input)) return *empty;
  std::vector<std::string> lines;
  for (const UsageLimit& limit : liveLimits(input.snapshot, input.now)) {
    if (!wanted(input, limit.agent)) continue;
    Shown s = shown(input, limit);
    std::string text = std::string(info(limit.agent).title) + " " + shortTitle(limit) + ": " +
                       Format::percent(limit.percentUsed) + ", resets in " +
                       timeLeft(limit, input.now);
    if (s.pace) {
      long points = std::lround(s.pace->ahead);
      text += points == 0  ? ", on pace"
              : points > 0 ? ", " + std::to_string(points) + " points ahead of pace"
                           : ", " + std::to_string(-points) + " points behind pace";
      if (auto f = forecastText(*s.pace, input.now); !f.empty()) text += ", " + f;
    }
    lines.push_back(text);
  }
  for (Agent agent : input.agents) {
    if (auto st = input.issues.find(agent); st != input.issues.end())
      lines.push_back(std::string(info(agent).title) + ": " + st->second.title +
                      (st->second.detail ? " (" + *st->second.detail + ")" : ""));
    for (const auto& p : accountProblems(input.snapshot, agent))
      lines.push_back(std::string(info(agent).title) + (p.name ? " " + *p.name : "") +
                      " account: " + p.problem);
  }
  for (const auto& [host, state] : input.snapshot.hosts)
    lines.push_back(host + ": " + state.problem.value_or("answers") +
                    (state.answeredAt
                         ? ", last answer at " + Format::clock(*state.answeredAt, input.now)
                         : ""));
  lines.push_back("Read at " + Format::clock(input.snapshot.readAt, input.now));
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

bool notInstalled(const Snapshot& snapshot, Agent agent) {
  auto a = snapshot.accounts.find(agent);
  return a != snapshot.accounts.end() && a->second.problem == AccountStatus::notInstalled;
}

std::optional<std::string> accountProblem(const Snapshot& snapshot, Agent agent) {
  auto a = snapshot.accounts.find(agent);
  if (a == snapshot.accounts.end() || notInstalled(snapshot, agent)) return std::nullopt;
  return a->second.problem;
}

std::vector<AccountProblem> accountProblems(const Snapshot& snapshot, Agent agent) {
  std::vector<AccountProblem> out;
  if (notInstalled(snapshot, agent)) return out;
  auto further = snapshot.furtherAccounts.find(agent);
  if (auto first = accountProblem(snapshot, agent)) {
    AccountProblem problem{std::nullopt, std::nullopt, *first};
    // Beside further accounts the first is named as its windows name it.
    if (further != snapshot.furtherAccounts.end() && !further->second.empty())
      for (const UsageLimit& l : snapshot.limitsFor(agent))
        if (isOf(l, problem, snapshot) && (problem.name = l.accountName())) break;
    out.push_back(std::move(problem));
  }
  if (further != snapshot.furtherAccounts.end())
    for (const AccountStatus& a : further->second)
      if (a.problem && *a.problem != AccountStatus::notInstalled)
        out.push_back({a.account, a.accountName(), *a.problem});
  return out;
}

bool validTmuxStyle(std::string_view style) {
  return std::ranges::all_of(style, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
           c == '=' || c == '#' || c == '-' || c == '_';
  });
}

std::string line(const Input& input, Form format, const TmuxStyles& tmux) {
  std::vector<Segment> parts = segments(input);
  std::optional<std::string> empty = emptyText(input);
  Level level =
      empty ? (input.source == Source::damaged ? Level::warning : Level::normal) : worst(parts);
  std::string text = empty ? *empty : plainText(input, parts);
  switch (format) {
    case Form::plain:
      return text;
    case Form::tmux:
    case Form::polybar:
      return empty ? (format == Form::tmux ? doubled(text, '#') : doubled(text, '%'))
                   : coloured(input, parts, format, tmux);
    case Form::waybar: {
      JsonWriter w;
      w.beginObject()
          .key("text")
          .string(Text::markupEscaped(text))
          .key("tooltip")
          .string(Text::markupEscaped(tooltip(input)));
      w.key("class").string(className(level));
      w.key("percentage").number(std::round(fullestPercent(input)));
      w.endObject();
      return w.failed() ? "{}" : w.take();
    }
    case Form::i3blocks: {
      JsonWriter w;
      w.beginObject().key("full_text").string(text);
      w.key("short_text").string(Format::percent(fullestPercent(input)));
      w.key("color").string(hexColor(level));
      w.endObject();
      return w.failed() ? "{}" : w.take();
    }
    case Form::json:
      return jsonLine(input, text, level);
  }
  return text;
}

}  // namespace tidemark::PanelLine
