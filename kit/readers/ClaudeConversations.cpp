#include "kit/readers/ClaudeConversations.hpp"

#include <string.h>

#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <tuple>

#include "kit/readers/ClaudeTranscriptLine.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"

namespace tidemark::ClaudeReader {

namespace {

using Lenient::Fields;

constexpr int64_t lastSaidLimit = 140;
constexpr int64_t standardWindow = 200000;
constexpr double millionWindow = 1000000;
constexpr std::string_view syntheticModel = "<synthetic>";
// What a waiting session that does not say what it waits for waits for.
constexpr std::string_view unnamedWait = "your answer";

// The session file "sessions/*.json".
struct SessionFile {
  std::optional<int64_t> pid;
  std::optional<std::string> sessionId;
  std::optional<std::string> cwd;
  std::optional<std::string> name;
  std::optional<std::string> nameSource;  // "user", "auto" (given by the model), "derived"
  std::optional<std::string> status;      // "busy", "idle", "waiting"
  std::optional<std::string> waitingFor;  // with "waiting": "permission prompt"
  std::optional<std::string> procStart;   // the process's start time, as /proc/PID/stat has it
  std::optional<double> updatedAt;        // milliseconds since 1970
  std::optional<double> statusUpdatedAt;  // milliseconds since 1970
  // Where its transcript is looked for first (transcriptURL), made once per read of the file.
  std::optional<std::filesystem::path> transcript;
};

SessionFile sessionFile(Fields& o) {
  return {.pid = o.integer("pid"),
          .sessionId = o.text("sessionId"),
          .cwd = o.text("cwd"),
          .name = o.text("name"),
          .nameSource = o.text("nameSource"),
          .status = o.text("status"),
          .waitingFor = o.text("waitingFor"),
          .procStart = o.text("procStart"),
          .updatedAt = o.number("updatedAt"),
          .statusUpdatedAt = o.number("statusUpdatedAt")};
}

// Token counts that add up beyond 64 bits stop at the largest count.
int64_t saturatingSum(std::initializer_list<std::optional<int64_t>> counts) {
  int64_t sum = 0;
  for (const std::optional<int64_t>& count : counts) {
    if (__builtin_add_overflow(sum, count.value_or(0), &sum))
      sum = count.value_or(0) > 0 ? std::numeric_limits<int64_t>::max()
                                  : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// The latest non-empty text block of a line, as written.
std::optional<std::string_view> saidIn(const TranscriptLineView& line) {
  if (line.type != "assistant" && line.type != "user") return std::nullopt;
  if (line.rowSource == "harness") return std::nullopt;
  return line.latestText;
}

template <class Text>
std::optional<std::string> nonEmpty(const std::optional<Text>& text) {
  if (!text || text->empty()) return std::nullopt;
  return Prose::oneLine(*text, lastSaidLimit);
}

// The conversation's name: the user's own name first (the session file's, then the
// transcript's /rename), then a name the model gave, then the latest text said, then the
// project. A name Claude Code derived from the folder ("proj-b5") names nothing. The latest text
// said (`lastSaid`, when the context use has none) is asked for only when nothing before it
// names the conversation.
std::string nameOf(const SessionFile& session, const std::optional<ContextUse>& context,
                   const ClaudeStatusLine::Session* recorded, const std::string& project,
                   const std::function<std::optional<std::string>()>& lastSaid) {
  auto sessionName = [&](std::string_view source) -> std::optional<std::string> {
    if (session.nameSource != source) return std::nullopt;
    return nonEmpty(session.name);
  };
  // Older releases wrote a name without saying where it came from.
  auto unsourcedName = [&]() -> std::optional<std::string> {
    if (session.nameSource) return std::nullopt;
    return nonEmpty(session.name);
  };
  for (const std::optional<std::string>& name :
       {sessionName("user"), recorded ? nonEmpty(recorded->name) : std::nullopt,
        context ? context->customTitle : std::nullopt, sessionName("auto"),
        context ? context->aiTitle : std::nullopt})
    if (name) return *name;
  std::optional<std::string> said = context && context->lastSaid ? context->lastSaid : lastSaid();
  if (said && !said->empty()) return *said;
  if (std::optional<std::string> name = unsourcedName()) return *name;
  return project;
}

// The length of the UTF-8 sequence that starts `text`, or 0 when it is no valid sequence.
size_t utf8Length(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points beyond U+10FFFF are no characters.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
    return 0;
  return length;
}

// The folder name older Claude Code releases used: only "/" and "." made "-".
std::string olderProjectFolderName(std::string_view cwd) {
  std::string name(cwd);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

// Claude Code cuts a long folder name and ends it in "-" and a hash of the path. Rather than
// repeat the hash, this finds the folder whose name without its last "-" part is a start of
// `folder`, and takes it only when it holds the session's own transcript `file` (the session
// id is unique, so that settles it).
std::optional<std::filesystem::path> cutFolderTranscript(const std::filesystem::path& projects,
                                                         std::string_view folder,
                                                         const std::string& file) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(projects, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size()) continue;
    std::string_view stem = std::string_view(name).substr(0, dash);
    while (!stem.empty() && stem.back() == '-') stem.remove_suffix(1);
    if (stem.empty() || stem.size() >= folder.size() || !folder.starts_with(stem)) continue;
    std::error_code missing;
    if (std::filesystem::is_regular_file(entry->path() / file, missing))
      return entry->path() / file;
  }
  return std::nullopt;
}

// The last path component: "/Users/me/dev/driftnote" → "driftnote".
std::string projectName(std::string_view cwd) {
  while (cwd.size() > 1 && cwd.back() == '/') cwd.remove_suffix(1);
  if (cwd == "/") return "/";
  size_t slash = cwd.rfind('/');
  return std::string(slash == std::string_view::npos ? cwd : cwd.substr(slash + 1));
}

// The transcript `in`/projects/FOLDER/SESSION.jsonl in the folder Claude Code makes of `cwd`;
// absent for a session id that is no plain file name.
std::optional<std::filesystem::path> firstTranscriptPlace(const std::filesystem::path& in,
                                                          std::string_view cwd,
                                                          std::string_view sessionID) {
  if (sessionID.find('/') != std::string_view::npos ||
      sessionID.find('\0') != std::string_view::npos)
    return std::nullopt;
  return in / "projects" / projectFolderName(cwd) / (std::string(sessionID) + ".jsonl");
}

// A session file that names a process.
std::optional<SessionFile> sessionIn(const std::filesystem::path& file) {
  std::optional<std::string> bytes = FileTail::readWhole(file, FileTail::smallDocumentLimit);
  if (!bytes) return std::nullopt;
  std::optional<SessionFile> session = Lenient::decode(*bytes, sessionFile);
  if (!session || !session->pid) return std::nullopt;
  if (session->cwd && session->sessionId)
    session->transcript =
        firstTranscriptPlace(file.parent_path().parent_path(), *session->cwd, *session->sessionId);
  return session;
}

// A session file as read: what it names, and when it was written.
struct SessionRead {
  std::optional<SessionFile> session;
  std::optional<Date> written;
};

SessionRead sessionRead(const std::filesystem::path& file) {
  return {sessionIn(file), FileTail::modificationDate(file)};
}

// The newest session file naming one process, by modification date, then name.
struct NewestSession {
  std::optional<SessionFile> session;
  std::optional<Date> written;
  std::string name;

  void consider(SessionFile other, std::optional<Date> otherWritten, std::string otherName) {
    if (session && std::tie(written, name) >= std::tie(otherWritten, otherName)) return;
    session = std::move(other);
    written = otherWritten;
    name = std::move(otherName);
  }
};

// The transcript the status line named for the session, when it lies in the agent folder's
// "projects" (the record is shared by every Claude Code folder of the user).
std::optional<std::filesystem::path> recordedTranscript(const std::filesystem::path& in,
                                                        const ClaudeStatusLine::Session* recorded) {
  if (!recorded || !recorded->transcriptPath) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(*recorded->transcriptPath).lexically_normal();
  std::filesystem::path projects = (in / "projects").lexically_normal();
  auto [end, rest] = std::mismatch(projects.begin(), projects.end(), path.begin(), path.end());
  if (end != projects.end() || rest == path.end()) return std::nullopt;
  return path;
}

// The context figure: Claude Code's own when its status line recorded one, else the tokens of
// the window size it recorded, else the transcript's.
std::optional<double> contextPercent(const ContextUse& context,
                                     const ClaudeStatusLine::Session* recorded) {
  if (recorded && recorded->usedPercentage) return recorded->usedPercentage;
  if (recorded && recorded->contextWindowSize && *recorded->contextWindowSize > 0)
    return std::min(static_cast<double>(context.tokens) / *recorded->contextWindowSize * 100,
                    100.0);
  return context.percent;
}

// What a scan of a transcript's text from its last line backwards found. With `usageOnly` only
// the lines that can carry usage are decoded (a look further back, for the usage alone).
struct TranscriptScan {
  static constexpr size_t none = std::string_view::npos;
  ContextUse use;                   // without lastSaid, which finished() makes of `said`
  std::optional<std::string> said;  // the latest text said, as written
  bool usageFound = false;
  // Where the line that gave each part begins (in the text scanned, or in the file once kept);
  // `none` when no line gave it.
  size_t branchAt = none, customTitleAt = none, aiTitleAt = none, lastSaidAt = none, usageAt = none;
};

// What the line at `start` adds to a scan of the lines after it; only what it adds is copied.
void take(TranscriptScan& scan, const TranscriptLineView& line, size_t start) {
  ContextUse& use = scan.use;
  // Outside a git repository Claude Code writes the branch "HEAD".
  if (!use.branch && line.gitBranch && !line.gitBranch->empty() && *line.gitBranch != "HEAD") {
    use.branch = std::string(*line.gitBranch);
    scan.branchAt = start;
  }
  if (!use.customTitle && line.type == "custom-title" &&
      (use.customTitle = nonEmpty(line.customTitle)))
    scan.customTitleAt = start;
  if (!use.aiTitle && line.type == "ai-title" && (use.aiTitle = nonEmpty(line.aiTitle)))
    scan.aiTitleAt = start;
  // After an API error or a reached limit Claude Code writes an assistant line of its own
  // (model "<synthetic>", zero usage, the error as its text): no exchange with a model.
  if (line.model == syntheticModel) return;
  if (!scan.said)
    if (std::optional<std::string_view> said = saidIn(line)) {
      scan.said = std::string(*said);
      scan.lastSaidAt = start;
    }
  if (!scan.usageFound && line.hasUsage) {
    scan.usageFound = true;
    scan.usageAt = start;
    use.tokens =
        saturatingSum({line.inputTokens, line.cacheReadInputTokens, line.cacheCreationInputTokens});
    use.model = line.model ? std::optional<std::string>(*line.model) : std::nullopt;
    use.effort = line.effort ? std::optional<std::string>(*line.effort) : std::nullopt;
  }
}

TranscriptScan scanTranscript(std::string_view text, bool usageOnly) {
  TranscriptScan scan;
  ContextUse& use = scan.use;
  bool& usageFound = scan.usageFound;
  // Lines from the last to the first; empty ones are skipped.
  for (size_t end = text.size(); end > 0;) {
    // memrchr, not rfind: libstdc++'s rfind steps back a byte at a time.
    const void* feed = memrchr(text.data(), '\n', end);
    size_t start = feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1 : 0;
    std::string_view raw = text.substr(start, end - start);
    end = start > 0 ? start - 1 : 0;
    if (raw.empty()) continue;
    if (usageOnly && usageFound) break;
    if (usageOnly && raw.find("\"usage\"") == std::string_view::npos) continue;
    // Once all else is found only the title lines are decoded, which lie anywhere before.
    bool restFound = usageFound && use.branch && scan.said;
    if (restFound && (use.customTitle && use.aiTitle)) break;
    if (restFound && raw.find("-title\"") == std::string_view::npos) continue;
    transcriptLine(raw, [&](const TranscriptLineView& line) { take(scan, line, start); });
  }
  return scan;
}

// A model identifier and its display name, made once while the transcript's model stays.
struct ModelName {
  std::string id, shown;
};

// The context use of a scan: absent without usage or when the tokens add up to 0. With
// `withLastSaid` the latest text said is made one line; the model's name is `known`'s when it
// names the same model.
std::optional<ContextUse> finished(const TranscriptScan& scan, bool withLastSaid = true,
                                   const std::optional<ModelName>& known = std::nullopt) {
  if (!scan.usageFound || scan.use.tokens == 0) return std::nullopt;
  ContextUse use = scan.use;
  if (withLastSaid && scan.said) use.lastSaid = Prose::oneLine(*scan.said, lastSaidLimit);

  // The million-token window is chosen with the model ("claude-sonnet-4-5[1m]"); the mark in
  // any other text (a skill's description names it) says nothing of this conversation.
  bool millionModel = use.model && use.model->find("[1m]") != std::string::npos;
  if (millionModel || use.tokens > standardWindow)
    use.percent = std::min(static_cast<double>(use.tokens) / millionWindow * 100, 100.0);
  if (use.model)
    use.model = known && known->id == *use.model ? known->shown : Prose::modelName(*use.model);
  return use;
}

// What a memo keeps of a transcript: where its tail is (not its text), the scan of it (the lines'
// places in file offsets) and the context use made of them.
struct TranscriptMemo {
  GrowingTail tail;
  TranscriptScan scan;
  std::optional<ContextUse> use;
  bool saidMade = false;           // whether `use` has the latest text said made one line
  std::optional<ModelName> model;  // of `use`
  bool readable = false;           // whether the latest update could read the tail
};

// One part of a scan: the place of the line that gave it, and its value's copy between scans.
using ScanPart = LinePart<TranscriptScan>;

constexpr ScanPart scanParts[] = {
    {&TranscriptScan::branchAt,
     [](TranscriptScan& to, const TranscriptScan& from) { to.use.branch = from.use.branch; }},
    {&TranscriptScan::customTitleAt,
     [](TranscriptScan& to, const TranscriptScan& from) {
       to.use.customTitle = from.use.customTitle;
     }},
    {&TranscriptScan::aiTitleAt,
     [](TranscriptScan& to, const TranscriptScan& from) { to.use.aiTitle = from.use.aiTitle; }},
    {&TranscriptScan::lastSaidAt,
     [](TranscriptScan& to, const TranscriptScan& from) { to.said = from.said; }},
    {&TranscriptScan::usageAt,
     [](TranscriptScan& to, const TranscriptScan& from) {
       to.usageFound = true;
       to.use.tokens = from.use.tokens;
       to.use.model = from.use.model;
       to.use.effort = from.use.effort;
     }},
};

// The scan with its lines' places counted from `base` on.
TranscriptScan placed(TranscriptScan scan, std::int64_t base) {
  for (const ScanPart& part : scanParts)
    if (scan.*part.at != TranscriptScan::none) scan.*part.at += static_cast<size_t>(base);
  return scan;
}

// The scan of the memo's tail after `read` changed it: of the new lines only where it grew;
// absent when the transcript can no longer be read.
std::optional<TranscriptScan> rescanned(TranscriptMemo& memo,
                                        const std::filesystem::path& transcript,
                                        GrowingTail::Read read) {
  if (read.change == GrowingTail::Change::appended) {
    if (auto scan = mergedScan(memo.scan, placed(scanTranscript(read.text, false), read.from),
                               scanParts, memo.tail.textStart(), read.from))
      return std::move(*scan);
    // A part's line left the tail: the tail is scanned whole, as a fresh read would.
    std::optional<GrowingTail::Read> whole = memo.tail.readAfresh(transcript, transcriptTailBytes);
    if (!whole) return std::nullopt;
    read = std::move(*whole);
  }
  return placed(scanTranscript(read.text, false), read.from);
}

// The memo's entry for the transcript, brought up to the file: its context use has the latest
// text said only when a fresh read made it (lastSaidOf makes it).
TranscriptMemo& memoised(const std::filesystem::path& transcript, FileMemo& memo) {
  FileMemo::Kept<TranscriptMemo>* kept = memo.find<TranscriptMemo>(transcript);
  TranscriptMemo& entry = kept ? kept->value : memo.keep(transcript, {}, TranscriptMemo{});
  std::optional<GrowingTail::Read> read = entry.tail.update(transcript, transcriptTailBytes);
  entry.readable = read.has_value();
  if (!read) {
    entry.use = std::nullopt;
    return entry;
  }
  if (read->change == GrowingTail::Change::none) return entry;
  std::optional<TranscriptScan> scan = rescanned(entry, transcript, std::move(*read));
  if (!scan) {
    entry.use = std::nullopt;
    return entry;
  }
  entry.scan = std::move(*scan);
  // Without usage in the tail the fresh read looks further back, which this does too.
  entry.saidMade = !entry.scan.usageFound;
  entry.use = entry.scan.usageFound ? finished(entry.scan, false, entry.model)
                                    : contextUseOfTranscript(transcript);
  entry.model = std::nullopt;
  if (entry.scan.usageFound && entry.scan.use.model && entry.use && entry.use->model)
    entry.model = ModelName{*entry.scan.use.model, *entry.use->model};
  return entry;
}

// The latest text said of the memo's context use, made one line once per change.
std::optional<std::string> lastSaidOf(TranscriptMemo& entry) {
  if (!entry.use) return std::nullopt;
  if (!entry.saidMade && entry.scan.said)
    entry.use->lastSaid = Prose::oneLine(*entry.scan.said, lastSaidLimit);
  entry.saidMade = true;
  return entry.use->lastSaid;
}

Conversation conversation(
    const std::filesystem::path& in, const SessionFile& session,
    const std::function<std::optional<int64_t>(int64_t)>& owningApplicationPID,
    const ClaudeStatusLine::Record* record, FileMemo* memo) {
  int64_t pid = *session.pid;
  const ClaudeStatusLine::Session* recorded =
      record && session.sessionId ? record->session(*session.sessionId) : nullptr;

  std::string project;
  std::optional<ContextUse> context;
  if (session.cwd) project = projectName(*session.cwd);
  std::optional<std::filesystem::path> transcript = recordedTranscript(in, recorded);
  // With a memo the latest text said is made one line only when the name needs it.
  TranscriptMemo* kept = nullptr;
  // A transcript kept from the last pass in the first place looked at is there while it can be
  // read: the other places are looked at only when it cannot.
  if (!transcript && memo && session.transcript &&
      memo->find<TranscriptMemo>(*session.transcript) &&
      (kept = &memoised(*session.transcript, *memo))->readable)
    transcript = session.transcript;
  if (!transcript && session.cwd && session.sessionId)
    transcript = transcriptURL(in, *session.cwd, *session.sessionId);
  if (transcript && memo && !(kept && kept->readable)) kept = &memoised(*transcript, *memo);
  if (kept)
    context = kept->use;
  else if (transcript)
    context = contextUseOfTranscript(*transcript);
  auto lastSaid = [kept]() { return kept ? lastSaidOf(*kept) : std::nullopt; };

  Conversation c{.agent = Agent::claude,
                 .id = session.sessionId.value_or(std::to_string(pid)),
                 .name = nameOf(session, context, recorded, project, lastSaid),
                 .project = project,
                 .isBusy = session.status == "busy",
                 .pid = pid,
                 .appPID = owningApplicationPID(pid)};
  if (session.status == "waiting")
    c.waitingFor = nonEmpty(session.waitingFor).value_or(std::string(unnamedWait));
  if (context) {
    c.contextPercent = contextPercent(*context, recorded);
    c.contextTokens = context->tokens;
    c.model = context->model;
    c.effort = context->effort;
    c.branch = context->branch;
  }
  std::optional<double> latest;
  for (const std::optional<double>& at : {session.updatedAt, session.statusUpdatedAt})
    if (at) latest = std::max(latest.value_or(*at), *at);
  // A date beyond what the snapshot document can hold would make the whole snapshot
  // unwritable; such a damaged value counts as unknown.
  if (latest && ISODate::canFormat(dateFromSeconds(*latest / 1000)))
    c.lastActivity = dateFromSeconds(*latest / 1000);
  return c;
}

}  // namespace

std::vector<Conversation> conversations(
    const std::filesystem::path& in, const std::function<bool(int64_t)>& isRunning,
    const std::function<std::optional<int64_t>(int64_t)>& owningApplicationPID,
    const ClaudeStatusLine::Record* record, FileMemo* memo,
    const std::function<std::optional<std::string>(int64_t)>& startTime) {
  // One conversation per process: a process writes one session file, and older ones naming it
  // are left over (or many were planted), so the newest one speaks for it.
  std::map<int64_t, NewestSession> newest;
  std::error_code error;
  // Stepped with an error code: the range form would throw on a folder that fails mid-way.
  for (std::filesystem::directory_iterator entry(in / "sessions", error), end;
       !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!name.ends_with(".json")) continue;
    SessionRead read = memo ? memo->remembered<SessionRead>(entry->path(), sessionRead)
                            : sessionRead(entry->path());
    if (read.session)
      newest[*read.session->pid].consider(std::move(*read.session), read.written, std::move(name));
  }
  std::vector<Conversation> found;
  for (const auto& [pid, file] : newest)
    if (isRunning(pid) && isSessionProcess(file.session->procStart, pid, startTime))
      found.push_back(conversation(in, *file.session, owningApplicationPID, record, memo));
  return sortedByActivity(std::move(found));
}

bool isSessionProcess(const std::optional<std::string>& procStart, int64_t pid,
                      const std::function<std::optional<std::string>(int64_t)>& startTime) {
  return !procStart || startTime(pid) == *procStart;
}

std::string projectFolderName(std::string_view cwd) {
  std::string name;
  name.reserve(cwd.size());
  for (size_t at = 0; at < cwd.size();) {
    auto c = static_cast<unsigned char>(cwd[at]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
      ++at;
      continue;
    }
    size_t length = utf8Length(cwd.substr(at));
    // JavaScript counts a character beyond U+FFFF as two (a surrogate pair), and Claude Code
    // replaces each half.
    name += length == 4 ? "--" : "-";
    at += std::max<size_t>(length, 1);
  }
  return name;
}

std::optional<std::filesystem::path> transcriptURL(const std::filesystem::path& in,
                                                   std::string_view cwd,
                                                   std::string_view sessionID) {
  std::optional<std::filesystem::path> first = firstTranscriptPlace(in, cwd, sessionID);
  if (!first) return std::nullopt;
  const std::filesystem::path& current = *first;
  std::string file = current.filename().string();
  std::filesystem::path projects = in / "projects";
  std::string folder = current.parent_path().filename().string();
  std::error_code error;
  if (std::filesystem::exists(current, error)) return current;
  std::filesystem::path older = projects / olderProjectFolderName(cwd) / file;
  if (std::filesystem::exists(older, error)) return older;
  if (auto cut = cutFolderTranscript(projects, folder, file)) return cut;
  return current;
}

std::optional<ContextUse> contextUse(const std::filesystem::path& in, std::string_view cwd,
                                     std::string_view sessionID) {
  std::optional<std::filesystem::path> url = transcriptURL(in, cwd, sessionID);
  if (!url) return std::nullopt;
  return contextUseOfTranscript(*url);
}

std::optional<ContextUse> contextUseOfTranscript(const std::filesystem::path& transcript) {
  // One attachment line (a prompt snapshot) can be longer than the tail: without a line with
  // usage the tail is read again, four times as long, up to the bound.
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(transcript, error);
  std::optional<std::string> tail = FileTail::read(transcript, transcriptTailBytes);
  if (!tail) return std::nullopt;
  TranscriptScan scan = scanTranscript(*tail, false);
  for (std::uint64_t bytes = 4 * transcriptTailBytes;
       !scan.usageFound && !error && size > bytes / 4 && bytes <= transcriptLongestTailBytes;
       bytes *= 4) {
    std::optional<std::string> longer = FileTail::read(transcript, bytes);
    if (!longer) break;
    TranscriptScan further = scanTranscript(*longer, true);
    if (!further.usageFound) continue;
    scan.usageFound = true;
    scan.use.tokens = further.use.tokens;
    scan.use.model = further.use.model;
    scan.use.effort = further.use.effort;
  }
  return finished(std::move(scan));
}

std::optional<ContextUse> contextUseOfTranscript(const std::filesystem::path& transcript,
                                                 FileMemo& memo) {
  TranscriptMemo& entry = memoised(transcript, memo);
  lastSaidOf(entry);
  return entry.use;
}

std::optional<ContextUse> contextUseFromTranscript(std::string_view text) {
  return finished(scanTranscript(text, false));
}

void PrintTo(const ContextUse& use, std::ostream* os) {
  auto field = [os](const char* name, const std::optional<std::string>& value) {
    *os << ", " << name << " " << (value ? "\"" + *value + "\"" : "absent");
  };
  *os << "ContextUse{percent ";
  if (use.percent)
    *os << *use.percent;
  else
    *os << "absent";
  *os << ", tokens " << use.tokens;
  field("model", use.model);
  field("effort", use.effort);
  field("branch", use.branch);
  field("lastSaid", use.lastSaid);
  field("customTitle", use.customTitle);
  field("aiTitle", use.aiTitle);
  *os << "}";
}

}  // namespace tidemark::ClaudeReader
