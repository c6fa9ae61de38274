#include "kit/readers/GeminiConversations.hpp"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>

#include "kit/readers/GeminiReader.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::GeminiReader {

namespace {

// One line of a session file, as far as the state needs it. A message has "type" ("user",
// "gemini", "info", "error", "warning"); the header has "sessionId"; a metadata update is
// {"$set": {…}}.
struct Tokens {
  std::optional<int64_t> input;
};
struct Update {
  std::optional<std::string> lastUpdated, summary;
};
struct Line {
  std::optional<std::string> type, timestamp, model, sessionId, summary;
  std::optional<std::string> text;  // a user's parts joined, or an answer's string
  std::optional<Tokens> tokens;
  std::optional<Update> update;
};

// A user's content is a list of parts ({"text": …}); an answer's is a string.
std::optional<std::string> contentText(Lenient::Fields& o) {
  std::optional<simdjson::dom::element> content = o.raw("content");
  if (!content) return std::nullopt;
  std::string_view text;
  if (content->get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  simdjson::dom::array parts;
  if (content->get_array().get(parts) != simdjson::SUCCESS) return std::nullopt;
  std::string joined;
  for (simdjson::dom::element part : parts)
    if (part["text"].get_string().get(text) == simdjson::SUCCESS) joined += text;
  return joined;
}

Line line(Lenient::Fields& o) {
  return {.type = o.text("type"),
          .timestamp = o.text("timestamp"),
          .model = o.text("model"),
          .sessionId = o.text("sessionId"),
          .summary = o.text("summary"),
          .text = contentText(o),
          .tokens = o.record(
              "tokens", [](Lenient::Fields& t) { return Tokens{.input = t.integer("input")}; }),
          .update = o.record("$set", [](Lenient::Fields& s) {
            return Update{.lastUpdated = s.text("lastUpdated"), .summary = s.text("summary")};
          })};
}

bool isMessage(const Line& l) {
  return l.type == "user" || l.type == "gemini" || l.type == "info" || l.type == "error" ||
         l.type == "warning";
}

void later(std::optional<Date>& newest, std::optional<std::string_view> text) {
  if (std::optional<Date> date = ISODate::parse(text); date && (!newest || *date > *newest))
    newest = date;
}

// The tail's facts, from its newest line back.
void scanTail(std::string_view tail, SessionState& state) {
  bool messageSeen = false;
  std::optional<std::string> summary;
  Text::forEachLineBackwards(tail, [&](std::string_view raw) {
    std::optional<Line> l = Lenient::decode(raw, line);
    if (!l) return true;
    if (l->update) {
      later(state.lastActivity, l->update->lastUpdated);
      if (!summary && l->update->summary && !l->update->summary->empty())
        summary = l->update->summary;
    }
    if (l->sessionId && !state.id) state.id = l->sessionId;
    if (!summary && l->sessionId && l->summary && !l->summary->empty()) summary = l->summary;
    if (!isMessage(*l)) return true;
    later(state.lastActivity, l->timestamp);
    bool ignored = l->type == "user" && isIgnoredUserText(l->text.value_or(""));
    if (!messageSeen && !ignored) {
      state.isBusy = l->type == "user";
      messageSeen = true;
    }
    if (l->type == "gemini" && !state.model) {
      state.model = l->model;
      if (l->tokens && l->tokens->input && *l->tokens->input > 0) {
        state.contextTokens = *l->tokens->input;
        double window = static_cast<double>(contextWindow(l->model.value_or("")));
        state.contextPercent =
            std::min(static_cast<double>(*state.contextTokens) / window * 100, 100.0);
      }
    }
    return true;
  });
  if (summary) state.name = Prose::oneLine(*summary, 140);
}

// The header's id and the first prompt, from the file's start forwards.
void scanHead(std::string_view head, SessionState& state) {
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find('\n', at);
    if (end == std::string_view::npos) break;  // a line cut by the read
    std::optional<Line> l = Lenient::decode(head.substr(at, end - at), line);
    at = end + 1;
    if (!l) continue;
    if (l->sessionId && !state.id) state.id = l->sessionId;
    if (!state.name && l->sessionId && l->summary && !l->summary->empty())
      state.name = Prose::oneLine(*l->summary, 140);
    if (l->type == "user" && l->text && !isIgnoredUserText(*l->text)) {
      if (!state.name) state.name = Prose::oneLine(*l->text, 140);
      return;
    }
  }
}

// A regular file's first `bytes` bytes (a FIFO could block); absent when it cannot be read or
// is not UTF-8.
std::optional<std::string> head(const fs::path& file, std::uint64_t bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<size_t>(in.gcount()));
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    // A character cut at the end is no fault of the file: the cut line is not read anyway.
    size_t lastFeed = text.rfind('\n');
    text.resize(lastFeed == std::string::npos ? 0 : lastFeed + 1);
    if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  }
  return text;
}

// What the session file at `file` says; absent when it cannot be read.
std::optional<SessionState> sessionStateAt(const fs::path& file) {
  std::optional<std::string> tail = FileTail::read(file, sessionTailBytes);
  if (!tail) return std::nullopt;
  std::optional<std::string> start = head(file, sessionHeadBytes);
  if (!start) return std::nullopt;
  return SessionState::fromText(*start, *tail);
}

std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  return (ec ? fs::path(path) : real).lexically_normal().string();
}

}  // namespace

SessionState SessionState::fromText(std::string_view headText, std::string_view tail) {
  SessionState state;
  scanTail(tail, state);
  scanHead(headText, state);
  return state;
}

bool isIgnoredUserText(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  text.remove_prefix(first);
  return text.starts_with('/') || text.starts_with('?') || text.starts_with("<session_context>") ||
         text.starts_with("<hook_context>");
}

std::map<std::string, std::string> projects(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::optional<std::string> text =
      FileTail::readWhole(folder / "projects.json", FileTail::smallDocumentLimit);
  if (!text) return found;
  auto entries = Lenient::decode(
      *text, [](Lenient::Fields& o) { return o.entries("projects", Lenient::asText); });
  if (!entries || !*entries) return found;
  for (auto& [path, name] : **entries)
    // A name that is no plain folder name cannot lead the reader outside "tmp".
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos)
      found.emplace(path, name);
  return found;
}

std::vector<fs::path> sessionsNewestFirst(const fs::path& chats) {
  return FileTail::namesDescending(chats, "session-", ".jsonl");
}

bool isGeminiCommandLine(const std::vector<std::string>& words) {
  if (words.size() < 2 || !Text::lastPathComponent(words[0]).starts_with("node")) return false;
  auto script = std::find_if(words.begin() + 1, words.end(),
                             [](const std::string& w) { return !w.starts_with('-'); });
  if (script == words.end()) return false;
  std::string_view name = Text::lastPathComponent(*script);
  return name == "gemini" || name == "gemini.js";
}

std::vector<RunningProcess> agentProcesses(const std::vector<RunningProcess>& processes,
                                           const ArgumentsOf& argumentsOf,
                                           const ParentOf& parentOf) {
  std::vector<RunningProcess> gemini;
  std::set<int64_t> pids;
  for (const RunningProcess& p : processes) {
    if (!Text::lastPathComponent(p.path).starts_with("node")) continue;
    std::optional<std::vector<std::string>> words = argumentsOf(p.pid);
    if (!words || !isGeminiCommandLine(*words)) continue;
    gemini.push_back(p);
    pids.insert(p.pid);
  }
  std::erase_if(gemini, [&](const RunningProcess& p) {
    std::optional<int64_t> parent = parentOf(p.pid);
    return parent && pids.contains(*parent);
  });
  return gemini;
}

std::vector<Conversation> conversations(
    const fs::path& folder, const std::vector<RunningProcess>& agents,
    const std::function<std::optional<int64_t>(int64_t)>& owningApplicationPID, FileMemo* files) {
  if (agents.empty()) return {};
  using Registry = std::map<std::string, std::string>;
  Registry registry;
  auto listed = [&folder](const fs::path&) { return projects(folder); };
  for (auto& [path, name] :
       files ? files->remembered<Registry>(folder / "projects.json", listed) : projects(folder))
    registry.emplace(resolved(path), name);

  // The later process of a project first, so that it takes the newest session.
  std::vector<const RunningProcess*> ordered;
  for (const RunningProcess& p : agents) ordered.push_back(&p);
  std::sort(ordered.begin(), ordered.end(),
            [](const RunningProcess* a, const RunningProcess* b) { return a->pid > b->pid; });

  std::map<std::string, size_t> taken;  // sessions given out per project
  std::vector<Conversation> found;
  for (const RunningProcess* process : ordered) {
    auto project = registry.find(resolved(process->cwd));
    if (project == registry.end()) continue;
    std::vector<fs::path> sessions =
        sessionsNewestFirst(folder / "tmp" / project->second / "chats");
    size_t& next = taken[project->second];
    if (next >= sessions.size()) continue;
    const fs::path& file = sessions[next++];
    std::optional<SessionState> read =
        files ? files->remembered<std::optional<SessionState>>(file, sessionStateAt)
              : sessionStateAt(file);
    if (!read) continue;
    const SessionState& state = *read;
    std::string folderName(Text::lastPathComponent(process->cwd));
    found.push_back(Conversation{.agent = Agent::gemini,
                                 .id = state.id.value_or(file.stem().string()),
                                 .name = state.name.value_or(folderName),
                                 .project = folderName,
                                 .isBusy = state.isBusy,
                                 .pid = process->pid,
                                 .contextPercent = state.contextPercent,
                                 .contextTokens = state.contextTokens,
                                 .model = state.model,
                                 .appPID = owningApplicationPID(process->pid),
                                 .lastActivity = state.lastActivity});
  }
  return sortedByActivity(std::move(found));
}

void PrintTo(const SessionState& s, std::ostream* os) {
  auto text = [os](const char* name, const std::optional<std::string>& value) {
    *os << name << " " << (value ? "\"" + *value + "\"" : "absent") << ", ";
  };
  *os << "SessionState{";
  text("id", s.id);
  *os << "busy " << s.isBusy << ", ";
  text("name", s.name);
  text("model", s.model);
  *os << "tokens " << (s.contextTokens ? std::to_string(*s.contextTokens) : "absent")
      << ", percent " << (s.contextPercent ? std::to_string(*s.contextPercent) : "absent")
      << ", last activity "
      << (s.lastActivity ? ISODate::format(*s.lastActivity) : std::string("absent")) << "}";
}

}  // namespace tidemark::GeminiReader
