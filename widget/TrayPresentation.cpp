#include "widget/TrayPresentation.hpp"

#include <glib.h>

#include <algorithm>

#include "kit/models/Format.hpp"
#include "kit/models/PanelLine.hpp"
#include "kit/models/Presentation.hpp"
#include "widget/Components.hpp"
#include "widget/TrayIcon.hpp"

namespace tidemark::widget {
namespace {

using Limits = std::vector<UsageLimit>;

// "Weekly · all 61% used · 3d 4h left": the short title, the percent used and, with a reset
// ahead, the time left.
std::string windowText(const UsageLimit& limit, Date now) {
  std::string text = shortTitle(limit) + " " + Format::percent(limit.percentUsed) + " used";
  if (limit.resetsAt && *limit.resetsAt > now) text += " · " + timeLeft(limit, now) + " left";
  return text;
}

std::optional<UsageLimit> fullest(const Limits& limits) {
  const UsageLimit* best = nullptr;
  for (const auto& l : limits)
    if (!best || l.percentUsed > best->percentUsed) best = &l;
  return best ? std::optional(*best) : std::nullopt;
}

// "Partial outage · Codex API" for a service with an issue; absent otherwise.
std::optional<std::string> serviceIssue(const TrayInput& in, Agent agent) {
  auto it = in.statuses.find(agent);
  if (it == in.statuses.end() || !isIssue(it->second.level)) return std::nullopt;
  std::string text(title(it->second.level));
  if (auto detail = it->second.detail()) text += " · " + *detail;
  return text;
}

bool isShown(const TrayInput& in, const Limits& live, Agent agent) {
  const bool hasWindow = std::ranges::any_of(live, [&](auto& l) { return l.agent == agent; });
  const bool asked = in.snapshot && in.snapshot->accounts.contains(agent) &&
                     !PanelLine::notInstalled(*in.snapshot, agent);
  return hasWindow || asked || serviceIssue(in, agent);
}

// The same text as the panel line's tooltip.
std::string tooltip(const TrayInput& in) {
  if (!in.snapshot) return "No reading yet";
  return PanelLine::tooltip({.source = PanelLine::Source::present,
                             .snapshot = *in.snapshot,
                             .issues = issues(in.statuses),
                             .history = in.history,
                             .now = in.now});
}

TrayMenuItem note(std::string label) {
  return {.label = std::move(label), .enabled = false};
}

TrayMenuItem opener(std::string label, std::string_view uri) {
  return {.label = std::move(label),
          .action = {.kind = TrayAction::Kind::open, .uri = std::string(uri)}};
}

void addAgent(const TrayInput& in, const Limits& live, Agent agent,
              std::vector<TrayMenuItem>& menu) {
  menu.push_back(note(std::string(title(agent))));
  for (const auto& l : live)
    if (l.agent == agent) menu.push_back(note(windowText(l, in.now)));
  if (in.snapshot)
    for (const auto& p : PanelLine::accountProblems(*in.snapshot, agent))
      menu.push_back(note("Account" + (p.name ? " " + *p.name : "") + ": " + p.problem));
  if (auto issue = serviceIssue(in, agent))
    menu.push_back(opener("Status: " + *issue, tidemark::info(agent).statusPage));
  // A conversation that waits for its user: chosen, it is brought forward.
  if (in.snapshot)
    for (const Conversation& c : in.snapshot->conversations)
      if (c.agent == agent && c.waitingFor)
        menu.push_back(opener("Waiting for you: " + *c.waitingFor +
                                  (c.project.empty() ? "" : " \u00b7 " + c.project) +
                                  (c.host ? " \u00b7 on " + *c.host : ""),
                              focusURL(c)));
  menu.push_back(opener("Open usage page", tidemark::info(agent).usagePage));
  menu.push_back(TrayMenuItem::line());
}

std::string fileUri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

std::vector<TrayMenuItem> menu(const TrayInput& in, const Limits& live) {
  std::vector<TrayMenuItem> items;
  for (Agent a : allAgents)
    if (isShown(in, live, a)) addAgent(in, live, a, items);
  if (items.empty()) items = {note("No reading yet"), TrayMenuItem::line()};
  // The machines followed, each with its state.
  if (in.snapshot && !in.snapshot->hosts.empty()) {
    for (const auto& [host, state] : in.snapshot->hosts)
      items.push_back(note(host + ": " + state.problem.value_or("answers")));
    items.push_back(TrayMenuItem::line());
  }
  items.push_back({.label = "Refresh now", .action = {.kind = TrayAction::Kind::refresh}});
  if (in.widget)
    items.push_back(
        {.label = "Show the widget",
         .action = {.kind = TrayAction::Kind::run, .argv = {in.widget->string(), "run"}}});
  if (in.chart) {
    std::vector<std::string> argv = {in.tidemark.string(), "chart"};
    if (!in.folder.empty()) argv.insert(argv.end(), {"--dir", in.folder.string()});
    argv.insert(argv.end(), {"-o", in.chart->string()});
    items.push_back({.label = "Chart",
                     .action = {.kind = TrayAction::Kind::runThenOpen,
                                .uri = fileUri(*in.chart),
                                .argv = std::move(argv)}});
  }
  return items;
}

}  // namespace

TrayContent trayContent(const TrayInput& in) {
  const Limits live = in.snapshot ? liveLimits(*in.snapshot, in.now) : Limits{};
  const auto top = fullest(live);
  TrayContent c;
  c.icon = TrayIcon::pixmaps(top ? std::optional(top->percentUsed) : std::nullopt, in.scheme);
  c.label = top ? Format::percent(top->percentUsed) : "";
  c.labelGuide = "100%";
  c.tooltipTitle = "Tidemark";
  c.tooltipBody = tooltip(in);
  c.menu = menu(in, live);
  return c;
}

}  // namespace tidemark::widget
