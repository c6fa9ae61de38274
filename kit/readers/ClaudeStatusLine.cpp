#include "kit/readers/ClaudeStatusLine.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "kit/store/AtomicFile.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::ClaudeStatusLine {

namespace fs = std::filesystem;

namespace {

using Lenient::Fields;

constexpr double fiveHours = 5 * 3600;
constexpr double oneWeek = 7 * 86400;

struct RateWindow {
  std::optional<double> usedPercentage;
  std::optional<double> resetsAt;  // seconds since 1970
};

RateWindow rateWindow(Fields& o) {
  return {.usedPercentage = o.flexible("used_percentage"), .resetsAt = o.flexible("resets_at")};
}

struct RateLimits {
  std::optional<RateWindow> fiveHour, sevenDay;
};

RateLimits rateLimits(Fields& o) {
  return {.fiveHour = o.record("five_hour", rateWindow),
          .sevenDay = o.record("seven_day", rateWindow)};
}

struct Usage {
  std::optional<double> input, cacheCreation, cacheRead;
};

Usage usage(Fields& o) {
  return {.input = o.flexible("input_tokens"),
          .cacheCreation = o.flexible("cache_creation_input_tokens"),
          .cacheRead = o.flexible("cache_read_input_tokens")};
}

struct ContextWindow {
  std::optional<double> size, usedPercentage;
  std::optional<Usage> current;
};

ContextWindow contextWindow(Fields& o) {
  return {.size = o.flexible("context_window_size"),
          .usedPercentage = o.flexible("used_percentage"),
          .current = o.record("current_usage", usage)};
}

struct Model {
  std::optional<std::string> id, displayName;
};

Model model(Fields& o) {
  return {.id = o.text("id"), .displayName = o.text("display_name")};
}

std::optional<std::string> currentDir(Fields& o) {
  return o.text("current_dir");
}

// Each part of the input on its own, so that one part of an unexpected shape costs only itself.
template <class Decode>
auto part(std::string_view bytes, std::string_view key, Decode decode) {
  using Result = decltype(std::declval<Fields&>().record(key, decode));
  auto got = Lenient::decode(bytes, [&](Fields& o) { return o.record(key, decode); });
  return got ? std::move(*got) : Result{};
}

std::optional<std::string> textPart(std::string_view bytes, std::string_view key) {
  auto got = Lenient::decode(bytes, [&](Fields& o) { return o.text(key); });
  return got ? *got : std::nullopt;
}

bool usable(double percent) {
  return std::isfinite(percent) && percent >= 0;
}

void addWindow(std::vector<UsageLimit>& out, const std::optional<RateWindow>& w, std::string title,
               double length) {
  if (!w || !w->usedPercentage || !usable(*w->usedPercentage)) return;
  // A reset the document cannot hold (past the year 9999) is no reset: the record and the
  // snapshot have to be written.
  std::optional<Date> reset;
  // A reset outside the years the document can write is no reset time.
  if (w->resetsAt && std::isfinite(*w->resetsAt) && *w->resetsAt > 0 &&
      ISODate::canFormat(dateFromSeconds(*w->resetsAt)))
    reset = dateFromSeconds(*w->resetsAt);
  out.push_back({Agent::claude, std::move(title), std::min(*w->usedPercentage, 100.0), reset,
                 length, std::nullopt});
}

std::optional<double> percentOf(const ContextWindow& c) {
  if (c.usedPercentage && usable(*c.usedPercentage)) return std::min(*c.usedPercentage, 100.0);
  if (!c.size || !(*c.size > 0) || !c.current) return std::nullopt;
  double tokens = c.current->input.value_or(0) + c.current->cacheCreation.value_or(0) +
                  c.current->cacheRead.value_or(0);
  if (!usable(tokens)) return std::nullopt;
  return std::min(100 * tokens / *c.size, 100.0);
}

// The record's own parts.
std::optional<UsageLimit> recordedWindow(Fields& o) {
  auto title = o.text("title");
  auto percent = o.number("percentUsed");
  if (!title || !percent) {
    o.fail();
    return std::nullopt;
  }
  auto reset = o.text("resetsAt");
  return UsageLimit{
      Agent::claude, *title, *percent, ISODate::parse(reset), o.number("windowLength"),
      std::nullopt};
}

std::optional<Session> recordedSession(Fields& o) {
  auto id = o.text("id");
  auto at = ISODate::parse(o.text("at"));
  if (!id || !at) {
    o.fail();
    return std::nullopt;
  }
  return Session{.id = *id,
                 .contextWindowSize = o.number("contextWindowSize"),
                 .usedPercentage = o.number("usedPercentage"),
                 .transcriptPath = o.text("transcriptPath"),
                 .name = o.text("name"),
                 .at = *at};
}

// A transcript path is taken only when it is absolute and names a JSON Lines file.
std::optional<std::string> transcriptPath(std::optional<std::string> path) {
  if (!path || !path->starts_with('/') || !path->ends_with(".jsonl") ||
      path->find('\0') != std::string::npos)
    return std::nullopt;
  return path;
}

std::vector<UsageLimit> recordedWindows(Fields& o) {
  std::vector<UsageLimit> out;
  if (auto windows = o.list("windows", recordedWindow))
    for (auto& w : *windows) out.push_back(std::move(*w));
  return out;
}

std::optional<FolderWindows> recordedFolder(Fields& o) {
  auto folder = o.text("folder");
  auto at = ISODate::parse(o.text("windowsAt"));
  if (!folder || !at) {
    o.fail();
    return std::nullopt;
  }
  return FolderWindows{.folder = *folder, .windowsAt = *at, .windows = recordedWindows(o)};
}

Record record(Fields& o) {
  Record r;
  r.windowsAt = ISODate::parse(o.text("windowsAt"));
  r.windows = recordedWindows(o);
  if (auto folders = o.list("folders", recordedFolder))
    for (auto& f : *folders) r.folders.push_back(std::move(*f));
  if (auto sessions = o.list("sessions", recordedSession))
    for (auto& s : *sessions) r.sessions.push_back(std::move(*s));
  return r;
}

}  // namespace

std::optional<Input> decodeInput(std::string_view bytes) {
  if (!Lenient::decode(bytes, [](Fields&) { return true; })) return std::nullopt;
  Input in;
  in.sessionId = textPart(bytes, "session_id");
  in.transcriptPath = transcriptPath(textPart(bytes, "transcript_path"));
  in.sessionName = textPart(bytes, "session_name");
  if (in.sessionName && in.sessionName->empty()) in.sessionName.reset();
  auto m = part(bytes, "model", model);
  if (m) in.model = m->displayName ? m->displayName : m->id;
  in.folder = part(bytes, "workspace", currentDir).value_or(std::nullopt);
  if (!in.folder) in.folder = textPart(bytes, "cwd");
  if (auto c = part(bytes, "context_window", contextWindow)) {
    if (c->size && *c->size > 0 && std::isfinite(*c->size)) in.contextWindowSize = c->size;
    in.contextPercent = percentOf(*c);
    if (c->usedPercentage && usable(*c->usedPercentage))
      in.usedPercentage = std::min(*c->usedPercentage, 100.0);
  }
  if (auto limits = part(bytes, "rate_limits", rateLimits)) {
    addWindow(in.windows, limits->fiveHour, "5h", fiveHours);
    addWindow(in.windows, limits->sevenDay, "Weekly \u00b7 all models", oneWeek);
  }
  return in;
}

namespace {

// The Claude Code folder a transcript lies in: FOLDER/projects/PROJECT/SESSION.jsonl.
std::optional<std::string> folderOfTranscript(const std::optional<std::string>& transcript) {
  if (!transcript) return std::nullopt;
  fs::path projects = fs::path(*transcript).lexically_normal().parent_path().parent_path();
  if (projects.filename() != "projects" || !projects.has_parent_path()) return std::nullopt;
  return projects.parent_path().string();
}

}  // namespace

Record Record::updated(std::optional<Record> previous, const Input& input, Date now) {
  Record r = previous ? std::move(*previous) : Record{};
  if (!input.windows.empty()) {
    r.windows = input.windows;
    r.windowsAt = now;
    if (auto folder = folderOfTranscript(input.transcriptPath)) {
      std::erase_if(r.folders, [&](const FolderWindows& f) { return f.folder == *folder; });
      r.folders.insert(r.folders.begin(), {*folder, now, input.windows});
      if (r.folders.size() > keptFolders) r.folders.resize(keptFolders);
    }
  }
  if (input.sessionId && (input.contextWindowSize || input.usedPercentage || input.transcriptPath ||
                          input.sessionName)) {
    std::erase_if(r.sessions, [&](const Session& s) { return s.id == *input.sessionId; });
    r.sessions.insert(r.sessions.begin(), {.id = *input.sessionId,
                                           .contextWindowSize = input.contextWindowSize,
                                           .usedPercentage = input.usedPercentage,
                                           .transcriptPath = input.transcriptPath,
                                           .name = input.sessionName,
                                           .at = now});
    if (r.sessions.size() > keptSessions) r.sessions.resize(keptSessions);
  }
  return r;
}

void Record::keepWindowsOf(const fs::path& folder, const fs::path& usualFolder) {
  const fs::path wanted = folder.lexically_normal();
  for (const FolderWindows& f : folders)
    if (fs::path(f.folder).lexically_normal() == wanted) {
      windows = f.windows;
      windowsAt = f.windowsAt;
      return;
    }
  auto seen = std::find_if(sessions.begin(), sessions.end(),
                           [](const Session& s) { return s.transcriptPath.has_value(); });
  bool ofFolder = wanted == usualFolder.lexically_normal();
  if (seen != sessions.end()) {
    fs::path inside = fs::path(*seen->transcriptPath).lexically_relative(wanted);
    ofFolder = !inside.empty() && *inside.begin() != "..";
  }
  if (!ofFolder) windows.clear();
}

bool Session::saysTheSame(const Session& other) const {
  return std::tie(id, contextWindowSize, usedPercentage, transcriptPath, name) ==
         std::tie(other.id, other.contextWindowSize, other.usedPercentage, other.transcriptPath,
                  other.name);
}

const Session* Record::session(std::string_view sessionId) const {
  for (const Session& s : sessions)
    if (s.id == sessionId) return &s;
  return nullptr;
}

namespace {

void writeWindows(JsonWriter& w, const std::vector<UsageLimit>& windows) {
  w.key("windows").beginArray();
  for (const UsageLimit& l : windows) {
    w.beginObject().key("title").string(l.title).key("percentUsed").number(l.percentUsed);
    if (l.resetsAt) w.key("resetsAt").string(ISODate::format(*l.resetsAt));
    if (l.windowLength) w.key("windowLength").number(*l.windowLength);
    w.endObject();
  }
  w.endArray();
}

}  // namespace

std::optional<std::string> Record::encode() const {
  JsonWriter w;
  w.beginObject();
  if (windowsAt) w.key("windowsAt").string(ISODate::format(*windowsAt));
  writeWindows(w, windows);
  if (!folders.empty()) {
    w.key("folders").beginArray();
    for (const FolderWindows& f : folders) {
      w.beginObject().key("folder").string(f.folder);
      w.key("windowsAt").string(ISODate::format(f.windowsAt));
      writeWindows(w, f.windows);
      w.endObject();
    }
    w.endArray();
  }
  w.key("sessions").beginArray();
  for (const Session& s : sessions) {
    w.beginObject().key("id").string(s.id);
    if (s.contextWindowSize) w.key("contextWindowSize").number(*s.contextWindowSize);
    if (s.usedPercentage) w.key("usedPercentage").number(*s.usedPercentage);
    if (s.transcriptPath) w.key("transcriptPath").string(*s.transcriptPath);
    if (s.name) w.key("name").string(*s.name);
    w.key("at").string(ISODate::format(s.at)).endObject();
  }
  w.endArray().endObject();
  if (w.failed()) return std::nullopt;
  return w.take();
}

std::optional<Record> Record::decode(std::string_view text) {
  return Lenient::decode(text, record);
}

std::error_code Record::write(const std::filesystem::path& folder) const {
  auto text = encode();
  if (!text) return std::make_error_code(std::errc::invalid_argument);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error;
  return AtomicFile::replace(folder / fileName, *text);
}

std::optional<Record> Record::read(const std::filesystem::path& folder) {
  auto text =
      FileTail::readWhole(folder / fileName, FileTail::smallDocumentLimit, FileTail::Links::refuse);
  if (!text) return std::nullopt;
  return decode(*text);
}

}  // namespace tidemark::ClaudeStatusLine
