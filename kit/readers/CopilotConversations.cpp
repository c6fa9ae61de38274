#include "kit/readers/CopilotConversations.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>

#include "kit/process/ProcessTree.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::CopilotReader {

namespace {

using Lenient::Fields;

constexpr int64_t lastSaidLimit = 140;
// The first line, "session.start", is short; a head this long holds it whole.
constexpr std::streamsize headBytes = 65536;

struct StartContext {
  std::optional<std::string> cwd;
  std::optional<std::string> branch;
};

struct Usage {
  std::optional<int64_t> inputTokens;
  std::optional<int64_t> outputTokens;
  std::optional<int64_t> maxPromptTokens;
  std::optional<std::string> interactionType;
};

// The fields of an event's "data" that this reader takes, whatever the event's type.
struct EventData {
  std::optional<StartContext> context;       // session.start
  std::optional<std::string> newModel;       // session.model_change
  std::optional<std::string> selectedModel;  // session.resume
  std::optional<std::string> effort;         // session.model_change, session.resume
  std::optional<std::string> model;          // assistant.message
  std::optional<std::string> content;        // user.message, assistant.message
  std::optional<size_t> toolRequests;        // assistant.message: how many tools it asks for
  std::optional<Usage> usage;                // session.usage_record
  std::optional<std::string> requestId;      // permission.requested, permission.completed
};

struct Event {
  std::optional<std::string> type;
  std::optional<std::string> timestamp;
  std::optional<EventData> data;
};

StartContext startContext(Fields& o) {
  return {.cwd = o.text("cwd"), .branch = o.text("branch")};
}

Usage usage(Fields& o) {
  return {.inputTokens = o.integer("inputTokens"),
          .outputTokens = o.integer("outputTokens"),
          .maxPromptTokens = o.integer("maxPromptTokens"),
          .interactionType = o.text("interactionType")};
}

// Any element counts as a request: only how many there are matters.
std::optional<bool> anything(Lenient::Value&) {
  return true;
}

EventData eventData(Fields& o) {
  std::optional<std::vector<bool>> requests = o.failableList("toolRequests", anything);
  return {.context = o.record("context", startContext),
          .newModel = o.text("newModel"),
          .selectedModel = o.text("selectedModel"),
          .effort = o.text("reasoningEffort"),
          .model = o.text("model"),
          .content = o.text("content"),
          .toolRequests = requests ? std::optional<size_t>(requests->size()) : std::nullopt,
          .usage = o.record("usage", usage),
          .requestId = o.text("requestId")};
}

Event event(Fields& o) {
  return {.type = o.text("type"),
          .timestamp = o.text("timestamp"),
          .data = o.record("data", eventData)};
}

// Events taken one by one, oldest first, into a session's state, with where the event that set
// each part begins in the file: a fold of a tail whose start moved is still the fold of the
// shorter tail when no part came from the events that left it.
class Fold {
 public:
  static constexpr size_t none = std::string_view::npos;

  // Takes the events of `text`'s lines, `text` beginning at the file offset `base`.
  void take(std::string_view text, std::int64_t base = 0) {
    for (std::string_view line : Text::nonEmptyParts(text, '\n')) {
      std::optional<Event> e = Lenient::decode(line, event);
      if (e && e->type)
        take(*e, static_cast<size_t>(base) + static_cast<size_t>(line.data() - text.data()));
    }
  }
  SessionState finished() const {
    SessionState out = state_;
    if (!asking_.empty()) out.waitingFor = std::string(permissionPrompt);
    return out;
  }
  // Whether every part came from an event at `start` or later, or from the first line (offset
  // 0) where `firstLineKept`: then the fold is that of those events alone, once the permission
  // requests made before `start` are dropped. Never for a first line that asked for permission,
  // as whether an answer that left the tail removed it cannot be told.
  bool cameFromEventsAfter(std::int64_t start, bool firstLineKept) const {
    auto after = [&](size_t at) {
      return at == none || static_cast<std::int64_t>(at) >= start || (at == 0 && firstLineKept);
    };
    return !firstLineAsked_ && std::ranges::all_of(origins_, after);
  }
  void dropRequestsBefore(std::int64_t start) {
    std::erase_if(asking_, [start](const auto& request) {
      return static_cast<std::int64_t>(request.second) < start;
    });
  }

 private:
  enum Part { cwd, branch, model, effort, tokens, said, busy, ended, activity, tools, parts };

  template <class T, class V>
  void set(T& field, V&& value, Part part) {
    field = std::forward<V>(value);
    origins_[part] = at_;
  }
  void take(const Event& e, size_t at);

  static std::array<size_t, parts> noOrigins() {
    std::array<size_t, parts> all;
    all.fill(none);
    return all;
  }

  SessionState state_;
  bool toolsAsked_ = false;               // the newest answer asked for tools
  std::map<std::string, size_t> asking_;  // permission requests unanswered, by where each was made
  std::array<size_t, parts> origins_ = noOrigins();
  bool firstLineAsked_ = false;  // the first line is a permission request
  size_t at_ = 0;
};

// Takes one event, which begins at `at`, into the state.
void Fold::take(const Event& e, size_t at) {
  at_ = at;
  SessionState& state = state_;
  if (auto time = ISODate::parse(e.timestamp)) set(state.lastActivity, time, activity);
  const std::string& type = *e.type;
  const EventData empty;
  const EventData& d = e.data ? *e.data : empty;
  if (type == "session.start" || type == "session.resume") {
    set(state.hasEnded, false, ended);
    if (d.selectedModel) set(state.model, d.selectedModel, model);
    if (d.effort) set(state.effort, d.effort, effort);
    if (d.context) {
      if (d.context->cwd) set(state.cwd, d.context->cwd, cwd);
      if (d.context->branch) set(state.branch, d.context->branch, branch);
    }
  } else if (type == "session.shutdown" || type == "abort") {
    // An abort (the user's Escape) ends the prompt whatever its last turn asked for.
    if (type == "session.shutdown") set(state.hasEnded, true, ended);
    set(state.isBusy, false, busy);
    set(toolsAsked_, false, tools);
    asking_.clear();
  } else if (type == "session.model_change") {
    if (d.newModel) set(state.model, d.newModel, model);
    if (d.effort) set(state.effort, d.effort, effort);
  } else if (type == "user.message") {
    set(state.isBusy, true, busy);
    if (d.content) set(state.lastSaid, Prose::oneLine(*d.content, lastSaidLimit), said);
  } else if (type == "assistant.turn_start") {
    set(state.isBusy, true, busy);
  } else if (type == "assistant.message") {
    if (d.model) set(state.model, d.model, model);
    set(toolsAsked_, d.toolRequests.value_or(0) > 0, tools);
  } else if (type == "assistant.turn_end") {
    // A turn that asked for tools is followed by another on their results: what the end sets
    // comes from the answer before it as much as from itself.
    set(state.isBusy, toolsAsked_, busy);
    origins_[busy] = std::min(at, origins_[tools]);
  } else if (type == "permission.requested" && d.requestId) {
    asking_[*d.requestId] = at;
    firstLineAsked_ = firstLineAsked_ || at == 0;
  } else if (type == "permission.completed" && d.requestId) {
    asking_.erase(*d.requestId);
  } else if (type == "session.usage_record" && d.usage) {
    const Usage& u = *d.usage;
    if (u.interactionType && *u.interactionType != "conversation-agent") return;
    if (!u.inputTokens) return;
    set(state.contextTokens, *u.inputTokens + u.outputTokens.value_or(0), tokens);
    state.contextPercent.reset();
    if (u.maxPromptTokens && *u.maxPromptTokens > 0)
      state.contextPercent = std::clamp(100.0 * static_cast<double>(*state.contextTokens) /
                                            static_cast<double>(*u.maxPromptTokens),
                                        0.0, 100.0);
  }
}

// The events file's first line with its line feed, when it ends within the head; else empty.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(headBytes, '\0');
  in.read(head.data(), headBytes);
  head.resize(static_cast<size_t>(in.gcount()));
  size_t end = head.find('\n');
  return end == std::string::npos ? std::string() : head.substr(0, end + 1);
}

// The events' text: the first line and the tail, the tail alone when it holds the first line.
std::optional<std::string> eventsText(const fs::path& file) {
  std::optional<std::string> tail = FileTail::read(file, eventsTailBytes);
  if (!tail) return std::nullopt;
  std::error_code error;
  if (fs::file_size(file, error) <= eventsTailBytes || error) return tail;
  return firstLine(file) + *tail;
}

// What is kept of a session's events between reads: where their tail is, the events folded up
// to the tail's last line (which may not be ended yet), whether the first line is read with a
// tail that does not hold it, and the state they give.
struct EventsMemo {
  GrowingTail tail;
  Fold ended;
  bool firstLineKept = false;
  SessionState state;
};

// The state of a session's events (eventsText), with `files` read only as far as they changed:
// appended events are taken on from the fold kept, which still holds when the tail's start moved
// while no part of it came from the events that left the tail; else the tail is folded afresh.
std::optional<SessionState> eventsState(const fs::path& file, FileMemo* files) {
  if (!files) {
    std::optional<std::string> text = eventsText(file);
    if (!text) return std::nullopt;
    return SessionState::fromEvents(*text);
  }
  FileMemo::Kept<EventsMemo>* kept = files->find<EventsMemo>(file);
  EventsMemo& entry = kept ? kept->value : files->keep(file, {}, EventsMemo{});
  const std::int64_t start = entry.tail.textStart();
  std::optional<GrowingTail::Read> read = entry.tail.update(file, eventsTailBytes);
  if (read && read->change == GrowingTail::Change::appended && entry.tail.textStart() != start) {
    if (entry.ended.cameFromEventsAfter(entry.tail.textStart(), entry.firstLineKept))
      entry.ended.dropRequestsBefore(entry.tail.textStart());
    else
      read = entry.tail.readAfresh(file, eventsTailBytes);
  }
  if (!read) return std::nullopt;
  if (read->change == GrowingTail::Change::none) return entry.state;
  if (read->change == GrowingTail::Change::fresh) {
    entry.ended = Fold();
    // The first line, read with a tail that does not hold it; one the tail holds is read so
    // too once the tail moves past it, when it ends within the head.
    if (read->from > 0) {
      std::string first = firstLine(file);
      entry.ended.take(first);
      entry.firstLineKept = !first.empty();
    } else {
      size_t feed = read->text.find('\n');
      entry.firstLineKept = feed != std::string::npos && feed < static_cast<size_t>(headBytes);
    }
  }
  std::string_view text = read->text;
  size_t lastFeed = text.rfind('\n');
  size_t ended = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
  entry.ended.take(text.substr(0, ended), read->from);
  Fold all = entry.ended;
  all.take(text.substr(ended), read->from + static_cast<std::int64_t>(ended));
  return entry.state = all.finished();
}

// A YAML scalar as Copilot CLI writes one: plain, or in single quotes with '' for a quote.
std::string scalar(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    out += value[i];
    if (value[i] == '\'' && i + 1 < value.size() && value[i + 1] == '\'') ++i;
  }
  return out;
}

std::optional<int64_t> pidOfLock(std::string_view name) {
  constexpr std::string_view prefix = "inuse.", suffix = ".lock";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int64_t pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
    return std::nullopt;
  return pid;
}

Workspace workspaceAt(const fs::path& file) {
  std::optional<std::string> yaml = FileTail::readWhole(file, FileTail::smallDocumentLimit);
  return yaml ? Workspace::fromYaml(*yaml) : Workspace();
}

std::optional<Conversation> conversationOf(const fs::path& session, int64_t pid,
                                           const OwningApplication& owningApplicationPID,
                                           FileMemo* files) {
  std::optional<SessionState> read = eventsState(session / "events.jsonl", files);
  if (!read || read->hasEnded) return std::nullopt;
  const SessionState& state = *read;
  const fs::path yaml = session / "workspace.yaml";
  Workspace workspace = files ? files->remembered<Workspace>(yaml, workspaceAt) : workspaceAt(yaml);
  std::string cwd = state.cwd.value_or(workspace.cwd.value_or(""));
  std::string project(Text::lastPathComponent(cwd));
  std::string name = workspace.name && !workspace.name->empty()
                         ? Prose::oneLine(*workspace.name, lastSaidLimit)
                     : state.lastSaid && !state.lastSaid->empty() ? *state.lastSaid
                                                                  : project;
  return Conversation{.agent = Agent::copilot,
                      .id = session.filename().string(),
                      .name = std::move(name),
                      .project = std::move(project),
                      .isBusy = state.isBusy,
                      .pid = pid,
                      .contextPercent = state.contextPercent,
                      .contextTokens = state.contextTokens,
                      .model = state.model,
                      .effort = state.effort,
                      .branch = state.branch ? state.branch : workspace.branch,
                      .appPID = owningApplicationPID ? owningApplicationPID(pid)
                                                     : ProcessTree::owningApplicationPID(pid),
                      .lastActivity = state.lastActivity,
                      .waitingFor = state.waitingFor};
}

}  // namespace

SessionState SessionState::fromEvents(std::string_view text) {
  Fold fold;
  fold.take(text);
  return fold.finished();
}

Workspace Workspace::fromYaml(std::string_view text) {
  Workspace workspace;
  for (std::string_view line : Text::nonEmptyParts(text, '\n')) {
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos || line.starts_with(' ')) continue;
    std::string_view key = line.substr(0, colon);
    std::string value = scalar(line.substr(colon + 2));
    if (key == "name")
      workspace.name = value;
    else if (key == "cwd")
      workspace.cwd = value;
    else if (key == "branch")
      workspace.branch = value;
  }
  return workspace;
}

bool isAgentProcess(int64_t pid) {
  if (!ProcessTree::isRunning(pid)) return false;
  std::optional<std::string> path = ProcessTree::executablePath(pid);
  return path && path->ends_with("/" + std::string(info(Agent::copilot).processPath));
}

std::vector<int64_t> lockPIDs(const fs::path& session) {
  std::vector<int64_t> pids;
  std::error_code error;
  for (fs::directory_iterator it(session, error), end; !error && it != end; it.increment(error))
    if (auto pid = pidOfLock(it->path().filename().string())) pids.push_back(*pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<Conversation> conversations(const fs::path& folder, const IsAgentProcess& isAgent,
                                        const OwningApplication& owningApplicationPID,
                                        FileMemo* files) {
  std::vector<Conversation> out;
  std::error_code error;
  for (fs::directory_iterator it(folder / "session-state", error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_directory(error) || it->path().filename().string().starts_with('.')) continue;
    for (int64_t pid : lockPIDs(it->path())) {
      if (!isAgent(pid)) continue;
      if (auto c = conversationOf(it->path(), pid, owningApplicationPID, files)) out.push_back(*c);
      break;
    }
  }
  return sortedByActivity(std::move(out));
}

}  // namespace tidemark::CopilotReader
