#include "kit/readers/CodexConversations.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <set>

#include "kit/store/SQLiteCopy.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::CodexReader {

namespace {

// The kind of line that records a turn's context, and the content part the agent writes its
// text in; Codex's own names.
constexpr std::string_view turnContextType = "turn_context";
constexpr std::string_view outputTextType = "output_text";
constexpr std::string_view inputTextType = "input_text";

// The events after which Codex waits for the user: a finished turn, an interrupted one, and a
// turn that failed ("error"; a retried failure is a "stream_error" and the turn goes on).
bool endsTheTurn(const std::optional<std::string>& eventType) {
  return eventType == "task_complete" || eventType == "turn_aborted" || eventType == "error";
}

// The session header: {"type":"session_meta","payload":{"id","cwd","git":{"branch"}}}.
struct Header {
  std::optional<std::string> type;
  std::optional<SessionMeta> payload;
};

SessionMeta sessionMeta(Lenient::Fields& o) {
  auto git = o.record("git", [](Lenient::Fields& g) { return g.text("branch"); });
  return {.id = o.text("id"), .cwd = o.text("cwd"), .branch = git ? *git : std::nullopt};
}
Header header(Lenient::Fields& o) {
  return {.type = o.text("type"), .payload = o.record("payload", sessionMeta)};
}

// One line of a rollout's tail, as far as the session state needs it.
struct Content {
  std::optional<std::string> type, text;
};
struct Usage {
  std::optional<int64_t> inputTokens, outputTokens;
};
struct Info {
  std::optional<int64_t> modelContextWindow;
  std::optional<Usage> lastTokenUsage;
};
struct Payload {
  std::optional<std::string> type, role;
  std::optional<std::vector<Content>> content;
  std::optional<std::string> model, effort;
  std::optional<Info> info;
};
struct Line {
  std::optional<std::string> type;
  std::optional<Payload> payload;
};

Content content(Lenient::Fields& o) {
  return {.type = o.text("type"), .text = o.text("text")};
}
Usage usage(Lenient::Fields& o) {
  return {.inputTokens = o.integer("input_tokens"), .outputTokens = o.integer("output_tokens")};
}
Info info(Lenient::Fields& o) {
  return {.modelContextWindow = o.integer("model_context_window"),
          .lastTokenUsage = o.record("last_token_usage", usage)};
}
Payload payload(Lenient::Fields& o) {
  return {.type = o.text("type"),
          .role = o.text("role"),
          .content = o.failableList("content", content),
          .model = o.text("model"),
          .effort = o.text("effort"),
          .info = o.record("info", info)};
}
Line line(Lenient::Fields& o) {
  return {.type = o.text("type"), .payload = o.record("payload", payload)};
}

// What a scan of a rollout's lines found, with where the line that gave each fact begins (in
// the text scanned, or in the file once placed); `none` where no line gave it.
struct StateFound {
  static constexpr size_t none = std::string_view::npos;
  SessionState state;
  size_t taskAt = none, tokensAt = none, modelAt = none, saidAt = none;
};

// Reads the state one line at a time, from the latest line back.
class StateScan {
 public:
  // Takes the line that begins at `at`; gives false once every fact is known.
  bool take(const Line& line, size_t at) {
    at_ = at;
    const Payload& p = *line.payload;
    const std::string& type = *line.type;
    if (type == "event_msg" && p.type == "task_started")
      decideTask(true);
    else if (type == "event_msg" && endsTheTurn(p.type))
      decideTask(false);
    else if (type == "event_msg" && p.type == "token_count")
      takeTokens(p);
    else if (type == turnContextType)
      takeTurnContext(p);
    else if (type == "response_item" && p.type == "message")
      takeMessage(p);
    return found_.tokensAt == StateFound::none || found_.saidAt == StateFound::none ||
           found_.modelAt == StateFound::none || found_.taskAt == StateFound::none;
  }
  const StateFound& found() const { return found_; }

 private:
  SessionState& state() { return found_.state; }
  void decideTask(bool busy) {
    if (found_.taskAt != StateFound::none) return;
    state().isBusy = busy;
    found_.taskAt = at_;
  }
  void takeTokens(const Payload& p) {
    if (found_.tokensAt != StateFound::none || !p.info || !p.info->lastTokenUsage) return;
    const Usage& usage = *p.info->lastTokenUsage;
    if (!usage.inputTokens || *usage.inputTokens <= 0) return;
    // Counts that add up beyond 64 bits stop at the largest count.
    int64_t tokens;
    if (__builtin_add_overflow(*usage.inputTokens, usage.outputTokens.value_or(0), &tokens))
      tokens = std::numeric_limits<int64_t>::max();
    found_.tokensAt = at_;
    state().contextTokens = tokens;
    if (auto window = p.info->modelContextWindow; window && *window > 0)
      state().contextPercent =
          std::min(static_cast<double>(tokens) / static_cast<double>(*window) * 100, 100.0);
  }
  // The model and effort of the latest turn context that names a model.
  void takeTurnContext(const Payload& p) {
    if (found_.modelAt != StateFound::none || !p.model) return;
    found_.modelAt = at_;
    state().model = p.model;
    state().effort = p.effort;
  }
  void takeMessage(const Payload& p) {
    if (found_.saidAt != StateFound::none || !(p.role == "user" || p.role == "assistant") ||
        !p.content)
      return;
    auto said = std::find_if(p.content->rbegin(), p.content->rend(), [](const Content& c) {
      return (c.type == inputTextType || c.type == outputTextType) && c.text && !c.text->empty();
    });
    // Texts in angle brackets are the context Codex hands the model, not what anyone said.
    if (said == p.content->rend() || said->text->starts_with('<')) return;
    found_.saidAt = at_;
    state().lastSaid = Prose::oneLine(*said->text, 140);
  }

  StateFound found_;
  size_t at_ = 0;
};

// The facts of a rollout's text, the lines' places counted from `base` (the text's offset in
// the file).
StateFound scanState(std::string_view text, std::int64_t base = 0) {
  StateScan scan;
  Text::forEachLineBackwards(text, [&](std::string_view raw) {
    std::optional<Line> decoded = Lenient::decode(raw, line);
    if (!decoded || !decoded->payload || !decoded->type) return true;
    return scan.take(*decoded,
                     static_cast<size_t>(base) + static_cast<size_t>(raw.data() - text.data()));
  });
  return scan.found();
}

std::vector<fs::path> rolloutsNewestFirst(const fs::path& folder) {
  return FileTail::namesDescending(folder, "", ".jsonl");
}

}  // namespace

std::string dayFolder(Date now, int offset) {
  tzset();
  time_t seconds = static_cast<time_t>(std::floor(secondsSince1970(now)));
  tm local{};
  localtime_r(&seconds, &local);
  tm day{};
  day.tm_year = local.tm_year;
  day.tm_mon = local.tm_mon;
  day.tm_mday = local.tm_mday - offset;
  day.tm_hour = 12;  // midday: no change of clocks moves it to another day
  day.tm_isdst = -1;
  mktime(&day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1,
                day.tm_mday);
  return text;
}

SessionState SessionState::fromTranscript(std::string_view text) {
  return scanState(text).state;
}

std::optional<std::string> firstLine(const fs::path& file) {
  // Non-blocking and regular files only: a FIFO in a rollout's place must not hold the reader.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  size_t feed = std::string::npos;
  while (bytes.size() < firstLineLimitBytes) {
    size_t before = bytes.size();
    bytes.resize(before + firstLineChunkBytes);
    ssize_t n = ::read(fd, bytes.data() + before, firstLineChunkBytes);
    if (n < 0 && errno == EINTR) {
      bytes.resize(before);
      continue;
    }
    bytes.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;
    feed = bytes.find('\n', before);
    if (feed != std::string::npos) break;
  }
  ::close(fd);
  if (feed != std::string::npos) bytes.resize(feed);
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

namespace {

// The rollout at `url` when its first line is a session header.
std::optional<RolloutFile> rolloutAt(fs::path url) {
  std::optional<std::string> first = firstLine(url);
  if (!first) return std::nullopt;
  std::optional<Header> decoded = Lenient::decode(*first, header);
  if (!decoded || decoded->type != "session_meta" || !decoded->payload) return std::nullopt;
  return RolloutFile{std::move(url), std::move(*decoded->payload)};
}

// The rollouts a match read that had no session header yet, by their stamps: Codex makes the
// file before it writes the header, and the match is made again once one of them changed.
using Headerless = std::vector<std::pair<fs::path, std::optional<FileStamp>>>;

// The rollout at `url` when its first line is a session header, read again only when it changed.
std::optional<RolloutFile> rolloutIn(const fs::path& url, FileMemo* files,
                                     Headerless* headerless = nullptr) {
  std::optional<FileStamp> stamp = headerless ? FileStamp::of(url) : std::nullopt;
  std::optional<RolloutFile> rollout =
      files ? files->remembered<std::optional<RolloutFile>>(url, rolloutAt) : rolloutAt(url);
  if (!rollout && headerless) headerless->emplace_back(url, stamp);
  return rollout;
}

// recentRollouts, read only as far as asked: the first line of a rollout (its instructions make
// it long) is read when the matching reaches it, and most processes match one of the newest.
class RecentRollouts {
 public:
  RecentRollouts(const fs::path& sessions, int days, Date now, FileMemo* files = nullptr,
                 Headerless* headerless = nullptr)
      : files_(files), headerless_(headerless) {
    for (int offset = 0; offset < days; ++offset)
      for (fs::path& url : rolloutsNewestFirst(sessions / dayFolder(now, offset)))
        urls_.push_back(std::move(url));
  }
  // The i-th rollout with a session header; absent past the last. References stay valid.
  const RolloutFile* at(size_t i) {
    while (read_.size() <= i && next_ < urls_.size())
      if (std::optional<RolloutFile> rollout = rolloutIn(urls_[next_++], files_, headerless_))
        read_.push_back(std::move(*rollout));
    return i < read_.size() ? &read_[i] : nullptr;
  }

 private:
  FileMemo* files_;
  Headerless* headerless_;
  std::vector<fs::path> urls_;
  size_t next_ = 0;
  std::deque<RolloutFile> read_;
};

}  // namespace

std::vector<RolloutFile> recentRollouts(const fs::path& sessions, int days, Date now) {
  RecentRollouts recent(sessions, days, now);
  std::vector<RolloutFile> rollouts;
  for (size_t i = 0; const RolloutFile* rollout = recent.at(i); ++i) rollouts.push_back(*rollout);
  return rollouts;
}

std::set<int64_t> helperPIDs(const fs::path& folder) {
  std::set<int64_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it(folder / "app-server-daemon", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".pid") continue;
    std::optional<std::string> text = FileTail::readWhole(it->path(), FileTail::smallDocumentLimit);
    if (!text) continue;
    if (auto pid = Lenient::decode(*text, [](Lenient::Fields& o) { return o.integer("pid"); });
        pid && *pid)
      pids.insert(**pid);
  }
  return pids;
}

namespace {

// The folder as the kernel names it (links resolved), so that it compares with /proc's paths.
std::string resolved(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::weakly_canonical(folder, ec);
  return (ec ? folder : path).lexically_normal().string();
}

bool isRolloutPath(std::string_view path) {
  std::string_view name = Text::lastPathComponent(path);
  return name.starts_with("rollout-") && name.ends_with(".jsonl") &&
         path.find("/sessions/") != std::string_view::npos;
}

// The rollouts a process holds open, as /proc names them.
std::vector<std::string> heldRollouts(int64_t pid) {
  std::vector<std::string> held;
  for (std::string& file : ProcessTree::openFiles(pid))
    if (isRolloutPath(file)) held.push_back(std::move(file));
  return held;
}

}  // namespace

std::optional<fs::path> heldRollout(int64_t pid, const fs::path& folder) {
  std::string sessions = resolved(folder / "sessions") + "/";
  std::optional<std::string> newest;
  for (std::string& file : heldRollouts(pid))
    if (file.starts_with(sessions) &&
        (!newest || Text::lastPathComponent(file) > Text::lastPathComponent(*newest)))
      newest = std::move(file);
  if (!newest) return std::nullopt;
  return fs::path(*newest);
}

bool isAgentProcess(const RunningProcess& process, const fs::path& folder,
                    const std::set<int64_t>& helpers) {
  if (!process.path.ends_with("/codex") || helpers.contains(process.pid)) return false;
  // The helpers run from a copy of Codex ("…/app-server-daemon/releases/…/bin/codex
  // app-server …") and outlive the session that started them.
  std::optional<std::vector<std::string>> words = ProcessTree::arguments(process.pid);
  if (words && words->size() > 1 && (*words)[1] == "app-server") return false;
  std::string sessions = resolved(folder / "sessions") + "/";
  for (const std::string& held : heldRollouts(process.pid))
    if (!held.starts_with(sessions)) return false;
  std::optional<std::string> home = ProcessTree::environmentValue(process.pid, "CODEX_HOME");
  return !home || home->empty() || resolved(*home) == resolved(folder);
}

std::map<std::string, std::string> threadNames(const fs::path& folder,
                                               const std::set<std::string>& ids) {
  std::map<std::string, std::string> names;
  struct Entry {
    std::optional<std::string> id, name;
  };
  if (std::optional<std::string> index = FileTail::read(folder / "session_index.jsonl", 1048576))
    Text::forEachLineBackwards(*index, [&](std::string_view line) {
      auto entry = Lenient::decode(line, [](Lenient::Fields& o) {
        return Entry{.id = o.text("id"), .name = o.text("thread_name")};
      });
      // The latest line of a thread wins: lines are read from the end.
      if (entry && entry->id && entry->name && !entry->name->empty())
        names.try_emplace(*entry->id, Prose::oneLine(*entry->name, 140));
      return true;
    });
  bool missing =
      std::ranges::any_of(ids, [&](const std::string& id) { return !names.contains(id); });
  const fs::path database = folder / "state_5.sqlite";
  std::error_code ec;
  if (!missing || !fs::is_regular_file(database, ec)) return names;
  if (std::optional<SQLiteCopy> copy = SQLiteCopy::of(database))
    for (const SQLiteCopy::Row& row : copy->codexThreadNames())
      if (ids.contains(row.key)) names.try_emplace(row.key, Prose::oneLine(row.value, 140));
  return names;
}

std::optional<int64_t> defaultOwningApplication(int64_t pid) {
  return ProcessTree::owningApplicationPID(pid);
}

namespace {

// Each Codex agent process among `processes` with the rollout it holds open, else one of today
// or yesterday begun in its folder.
std::vector<std::pair<RunningProcess, RolloutFile>> matched(
    const fs::path& folder, const std::vector<RunningProcess>& processes, Date now, FileMemo* files,
    Headerless* headerless = nullptr) {
  std::set<int64_t> helpers = helperPIDs(folder);
  std::vector<const RunningProcess*> codex;
  for (const RunningProcess& p : processes)
    if (isAgentProcess(p, folder, helpers)) codex.push_back(&p);
  if (codex.empty()) return {};

  // First the rollouts the processes hold open, then the others by folder and time.
  std::vector<std::optional<RolloutFile>> paired(codex.size());
  std::set<std::string> claimed;
  for (size_t p = 0; p < codex.size(); ++p)
    if (std::optional<fs::path> held = heldRollout(codex[p]->pid, folder))
      if ((paired[p] = rolloutIn(*held, files, headerless)))
        claimed.insert(resolved(paired[p]->url));
  RecentRollouts rollouts(folder / "sessions", 2, now, files, headerless);
  std::set<size_t> taken;
  for (size_t p = 0; p < codex.size(); ++p) {
    if (paired[p]) continue;
    for (size_t i = 0; const RolloutFile* match = rollouts.at(i); ++i)
      if (!taken.contains(i) && match->meta.cwd == codex[p]->cwd &&
          !claimed.contains(resolved(match->url))) {
        taken.insert(i);
        paired[p] = *match;
        break;
      }
  }
  std::vector<std::pair<RunningProcess, RolloutFile>> out;
  for (size_t p = 0; p < codex.size(); ++p)
    if (paired[p]) out.emplace_back(*codex[p], std::move(*paired[p]));
  return out;
}

std::string stampText(const std::optional<FileStamp>& stamp) {
  if (!stamp) return "-";
  return std::to_string(stamp->device) + ":" + std::to_string(stamp->inode) + " " +
         std::to_string(stamp->size) + " " + std::to_string(stamp->modifiedSeconds) + "." +
         std::to_string(stamp->modifiedNanoseconds);
}

// What the match depends on, as text: the processes, the helpers and the day folders' entries
// (a folder's modification time moves with every entry made or removed).
std::vector<std::string> matchInputs(
    const fs::path& folder, const std::vector<RunningProcess>& processes, Date now,
    const std::function<std::optional<std::string>(int64_t)>& startTime) {
  std::vector<std::string> inputs;
  auto line = [](std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) (text += part) += '\n';
    return text;
  };
  for (const RunningProcess& p : processes)
    inputs.push_back(line({std::to_string(p.pid), startTime(p.pid).value_or("-"), p.path, p.cwd}));
  std::string helpers = "helpers";
  for (int64_t pid : helperPIDs(folder)) (helpers += ' ') += std::to_string(pid);
  inputs.push_back(std::move(helpers));
  for (int day : {0, 1}) {
    fs::path path = folder / "sessions" / dayFolder(now, day);
    inputs.push_back(line({path.native(), stampText(FileStamp::ofFolder(path))}));
  }
  return inputs;
}

// Whether a rollout the last match found without a header has changed since.
bool headerMayHaveCome(const Headerless& headerless) {
  return std::ranges::any_of(headerless, [](const auto& rollout) {
    return FileStamp::of(rollout.first) != rollout.second;
  });
}

// Whether a paired rollout may say another header than when it was matched: it went, or it was
// written otherwise than by growing (Codex only appends; its header never changes as it grows).
// A grown one is taken as seen now.
bool pairedMayHaveChanged(Matches& matches) {
  if (matches.pairedStamps.size() != matches.paired.size()) return true;
  for (size_t i = 0; i < matches.paired.size(); ++i) {
    std::optional<FileStamp> now = FileStamp::of(matches.paired[i].second.url);
    std::optional<FileStamp>& seen = matches.pairedStamps[i];
    if (now == seen) continue;
    if (!now || !seen || !now->sameFile(*seen) || now->size <= seen->size) return true;
    seen = now;
  }
  return false;
}

// The thread names and what they were read from: the index, the state database and its log as
// they were, and the threads asked for.
struct ThreadNamesMemo {
  std::vector<std::optional<FileStamp>> stamps;
  std::set<std::string> ids;
  std::map<std::string, std::string> names;
};

// threadNames, read again only when its files changed or other threads are asked for (the
// state database would be copied again each time).
std::map<std::string, std::string> keptThreadNames(const fs::path& folder,
                                                   const std::set<std::string>& ids,
                                                   FileMemo* files) {
  if (!files) return threadNames(folder, ids);
  std::vector<std::optional<FileStamp>> stamps;
  for (const char* name : {"session_index.jsonl", "state_5.sqlite", "state_5.sqlite-wal"})
    stamps.push_back(FileStamp::of(folder / name));
  FileMemo::Kept<ThreadNamesMemo>* kept = files->find<ThreadNamesMemo>(folder);
  if (kept && kept->value.stamps == stamps && kept->value.ids == ids) return kept->value.names;
  return files->keep(folder, {}, ThreadNamesMemo{std::move(stamps), ids, threadNames(folder, ids)})
      .names;
}

// Where a rollout's tail is and what it says, kept between reads.
struct RolloutTail {
  GrowingTail tail;
  StateFound found;
};

// The facts of a scan, each from the latest line that gives it.
constexpr LinePart<StateFound> facts[] = {
    {&StateFound::taskAt,
     [](StateFound& to, const StateFound& from) { to.state.isBusy = from.state.isBusy; }},
    {&StateFound::tokensAt,
     [](StateFound& to, const StateFound& from) {
       to.state.contextTokens = from.state.contextTokens;
       to.state.contextPercent = from.state.contextPercent;
     }},
    {&StateFound::modelAt,
     [](StateFound& to, const StateFound& from) {
       to.state.model = from.state.model;
       to.state.effort = from.state.effort;
     }},
    {&StateFound::saidAt,
     [](StateFound& to, const StateFound& from) { to.state.lastSaid = from.state.lastSaid; }},
};

std::optional<SessionState> sessionStateOf(const fs::path& rollout, FileMemo* files) {
  if (!files) {
    std::optional<std::string> tail = FileTail::read(rollout, sessionTailBytes);
    if (!tail) return std::nullopt;
    return SessionState::fromTranscript(*tail);
  }
  FileMemo::Kept<RolloutTail>* kept = files->find<RolloutTail>(rollout);
  RolloutTail& entry = kept ? kept->value : files->keep(rollout, {}, RolloutTail{});
  std::optional<GrowingTail::Read> read = entry.tail.update(rollout, sessionTailBytes);
  if (read && read->change == GrowingTail::Change::appended) {
    if (auto found = mergedScan(entry.found, scanState(read->text, read->from), facts,
                                entry.tail.textStart(), read->from)) {
      entry.found = std::move(*found);
      return entry.found.state;
    }
    // A fact's line left the tail: the tail is scanned whole, as a fresh read would.
    read = entry.tail.readAfresh(rollout, sessionTailBytes);
  }
  if (!read) return std::nullopt;
  if (read->change == GrowingTail::Change::fresh) entry.found = scanState(read->text, read->from);
  return entry.found.state;
}

}  // namespace

std::vector<Conversation> conversations(
    const fs::path& folder, const std::vector<RunningProcess>& processes, Date now,
    const OwningApplication& owningApplicationPID, FileMemo* files, Matches* matches,
    const std::function<std::optional<std::string>(int64_t)>& startTime) {
  std::vector<std::pair<RunningProcess, RolloutFile>> paired;
  if (matches) {
    std::vector<std::string> inputs = matchInputs(folder, processes, now, startTime);
    if (inputs != matches->madeFor || headerMayHaveCome(matches->headerless) ||
        pairedMayHaveChanged(*matches)) {
      matches->headerless.clear();
      matches->paired = matched(folder, processes, now, files, &matches->headerless);
      matches->madeFor = std::move(inputs);
      matches->pairedStamps.clear();
      for (const auto& [process, rollout] : matches->paired)
        matches->pairedStamps.push_back(FileStamp::of(rollout.url));
    }
    paired = matches->paired;
  } else {
    paired = matched(folder, processes, now, files);
  }

  std::vector<Conversation> found;
  for (const auto& [running, rollout] : paired) {
    const RunningProcess* process = &running;
    std::optional<SessionState> read = sessionStateOf(rollout.url, files);
    if (!read) continue;
    const SessionState& state = *read;
    std::string project(Text::lastPathComponent(process->cwd));
    // A message that was only markdown (a code block) leaves an empty line: no title to show.
    bool saidSomething = state.lastSaid && !state.lastSaid->empty();
    found.push_back(Conversation{.agent = Agent::codex,
                                 .id = rollout.meta.id.value_or(std::to_string(process->pid)),
                                 .name = saidSomething ? *state.lastSaid : project,
                                 .project = project,
                                 .isBusy = state.isBusy,
                                 .pid = process->pid,
                                 .contextPercent = state.contextPercent,
                                 .contextTokens = state.contextTokens,
                                 .model = state.model,
                                 .effort = state.effort,
                                 .branch = rollout.meta.branch,
                                 .appPID = owningApplicationPID(process->pid),
                                 .lastActivity = FileTail::modificationDate(rollout.url)});
  }
  std::set<std::string> ids;
  for (const Conversation& c : found) ids.insert(c.id);
  std::map<std::string, std::string> names = keptThreadNames(folder, ids, files);
  for (Conversation& c : found)
    if (auto name = names.find(c.id); name != names.end() && !name->second.empty())
      c.name = name->second;
  return sortedByActivity(std::move(found));
}

}  // namespace tidemark::CodexReader
