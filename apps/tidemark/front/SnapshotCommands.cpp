#include "apps/tidemark/front/SnapshotCommands.hpp"

#include <algorithm>
#include <iostream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/front/PanelInput.hpp"
#include "apps/tidemark/front/Table.hpp"
#include "kit/models/Format.hpp"
#include "kit/models/PanelLine.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

std::optional<SnapshotStore> storeFor(const Args& args) {
  auto folder = stateFolder(args, programName());
  if (!folder) return std::nullopt;
  return SnapshotStore(*folder);
}

namespace {

std::string timeLeft(const UsageLimit& limit, Date now) {
  if (!limit.resetsAt) return "-";
  if (limit.hasRolledOver(now)) return "started over";
  return Format::shortDuration((*limit.resetsAt - now).count(), false);
}

std::string context(const Conversation& c) {
  std::string text;
  if (c.contextPercent) text = Format::percent(*c.contextPercent);
  if (c.contextTokens) {
    if (!text.empty()) text += ' ';
    text += Format::compact(*c.contextTokens);
  }
  return text.empty() ? "-" : text;
}

// "busy", "idle", or what the conversation waits for: "waiting · permission prompt".
std::string state(const Conversation& c) {
  if (c.waitingFor) return "waiting \u00b7 " + *c.waitingFor;
  return c.isBusy ? "busy" : "idle";
}

}  // namespace

void printLimits(const std::vector<UsageLimit>& limits, Date now, std::ostream& out,
                 const TableStyle& style) {
  Table windows({"AGENT", "WINDOW", "USED", "LEFT", "RESETS"});
  windows.setFlexible({1});
  windows.setLevelColumn(2);
  for (const auto& limit : limits) {
    // One of several accounts says whose window it is first ("work · 5h"), as the widget does.
    std::string window = limit.title;
    if (auto account = limit.accountName()) window = *account + " \u00b7 " + window;
    if (limit.reachedReason) window += " (" + *limit.reachedReason + ")";
    windows.add({std::string(title(limit.agent)), window, Format::percent(limit.percentUsed),
                 timeLeft(limit, now), limit.resetsAt ? Format::clock(*limit.resetsAt, now) : "-"},
                usageLevel(limit.percentUsed));
  }
  if (limits.empty())
    out << "no quota windows\n";
  else
    windows.print(out, style);
}

void printSnapshot(const Snapshot& s, Date now, std::ostream& out, const TableStyle& style) {
  printLimits(s.limits, now, out, style);
  out << "\n";
  // The machine each runs on, where some run elsewhere ("-" for this one).
  bool hosts = std::any_of(s.conversations.begin(), s.conversations.end(),
                           [](const Conversation& c) { return c.host.has_value(); });
  std::vector<std::string> heads{"AGENT", "CONVERSATION", "PROJECT", "BUSY", "CONTEXT"};
  if (hosts) heads.insert(heads.begin() + 3, "HOST");
  Table conversations(heads);
  conversations.setFlexible({1, 2});
  conversations.setLevelColumn(hosts ? 5 : 4);
  for (const auto& c : s.conversations) {
    std::vector<std::string> row{std::string(title(c.agent)), c.name, c.project, state(c),
                                 context(c)};
    if (hosts) row.insert(row.begin() + 3, c.host.value_or("-"));
    conversations.add(
        row, c.contextPercent ? std::optional(usageLevel(*c.contextPercent)) : std::nullopt);
  }
  if (s.conversations.empty())
    out << "no conversations\n";
  else
    conversations.print(out, style);
  // What kept an agent's files from being read (its windows and conversations above lack it),
  // and each account whose last ask went wrong (its windows above may be old).
  std::vector<std::string> problems;
  for (const auto& [agent, problem] : s.readProblems)
    problems.push_back(std::string(title(agent)) + ": " + problem);
  for (Agent agent : allAgents)
    for (const auto& p : PanelLine::accountProblems(s, agent))
      problems.push_back(std::string(title(agent)) + (p.name ? " " + *p.name : "") +
                         " account: " + p.problem);
  if (!problems.empty()) out << "\n";
  for (const auto& line : problems) out << Text::printable(line) << "\n";
}

void printSnapshotJson(const Snapshot& snapshot, std::ostream& out) {
  auto encoded = SnapshotJson::encode(snapshot);
  out << encoded.text << "\n";
}

}  // namespace tidemark::cli
