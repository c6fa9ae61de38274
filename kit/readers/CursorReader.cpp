#include "kit/readers/CursorReader.hpp"

#include <algorithm>

#include "kit/signin/Credentials.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"
#include "kit/support/Prose.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark::CursorReader {

namespace {

// A "composerData:" value, as far as a conversation needs it.
struct Grouping {
  std::optional<bool> hasText;
  std::optional<std::string> textPreview;
};
struct Header {
  std::optional<int64_t> type;
  std::optional<Grouping> grouping;
};
struct Parameter {
  std::optional<std::string> id, value;
};
struct Selected {
  std::optional<std::vector<Parameter>> parameters;
};
struct ModelConfig {
  std::optional<std::string> modelName;
  std::optional<std::vector<Selected>> selectedModels;
};
struct Composer {
  std::optional<std::string> name, status;
  std::optional<double> lastUpdatedAt;  // milliseconds since 1970
  std::optional<std::vector<std::string>> generatingBubbleIds;
  std::optional<std::vector<Header>> headers;  // "fullConversationHeadersOnly"
  std::optional<ModelConfig> modelConfig;
};

Grouping grouping(Lenient::Fields& o) {
  return {.hasText = o.boolean("hasText"), .textPreview = o.text("textPreview")};
}
Header header(Lenient::Fields& o) {
  return {.type = o.integer("type"), .grouping = o.record("grouping", grouping)};
}
Parameter parameter(Lenient::Fields& o) {
  return {.id = o.text("id"), .value = o.text("value")};
}
Selected selected(Lenient::Fields& o) {
  return {.parameters = o.list("parameters", parameter)};
}
ModelConfig modelConfig(Lenient::Fields& o) {
  return {.modelName = o.text("modelName"), .selectedModels = o.list("selectedModels", selected)};
}
// Everything but "composerId", which is read first to decide whether the rest is needed.
Composer composer(Lenient::Fields& o) {
  return {.name = o.text("name"),
          .status = o.text("status"),
          .lastUpdatedAt = o.number("lastUpdatedAt"),
          .generatingBubbleIds = o.list("generatingBubbleIds", Lenient::asText),
          .headers = o.failableList("fullConversationHeadersOnly", header),
          .modelConfig = o.record("modelConfig", modelConfig)};
}

std::optional<std::string> nameFromHeaders(const Composer& c) {
  if (!c.headers) return std::nullopt;
  for (auto h = c.headers->rbegin(); h != c.headers->rend(); ++h)
    if (h->grouping && h->grouping->hasText == true && h->grouping->textPreview &&
        !h->grouping->textPreview->empty()) {
      // A text that was only markdown (a code block) leaves an empty line: no title to show.
      std::string line = Prose::oneLine(*h->grouping->textPreview, 140);
      if (line.empty()) return std::nullopt;
      return line;
    }
  return std::nullopt;
}

std::optional<std::string> effort(const Composer& c) {
  if (!c.modelConfig || !c.modelConfig->selectedModels || c.modelConfig->selectedModels->empty())
    return std::nullopt;
  const Selected& first = c.modelConfig->selectedModels->front();
  if (!first.parameters) return std::nullopt;
  for (const Parameter& p : *first.parameters)
    if (p.id == "effort") return p.value;
  return std::nullopt;
}

// The conversation of one composer document, or nothing when it is left out.
std::optional<Conversation> conversation(std::string_view document, const ProjectMap& projects,
                                         Date now, std::optional<int64_t> editorPID) {
  auto decoded = Lenient::withDocument(
      document, [&](simdjson::dom::element root) -> std::optional<Conversation> {
        simdjson::dom::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        Lenient::Fields fields(object);
        // A composer without an agent-transcript entry is left out whether the rest decodes or not,
        // so its fate is decided before the rest is read.
        std::optional<std::string> id = fields.text("composerId");
        if (!id || fields.failed()) return std::nullopt;
        auto project = projects.find(*id);
        if (project == projects.end()) return std::nullopt;
        Composer c = composer(fields);
        if (fields.failed()) return std::nullopt;

        std::optional<Date> lastActivity;
        // A date the snapshot document cannot hold is damage, and would make the whole snapshot
        // unwritable: it counts as unknown.
        if (c.lastUpdatedAt && ISODate::canFormat(dateFromSeconds(*c.lastUpdatedAt / 1000)))
          lastActivity = dateFromSeconds(*c.lastUpdatedAt / 1000);
        bool busy =
            (c.generatingBubbleIds && !c.generatingBubbleIds->empty()) || c.status == "generating";
        if (!isShown(busy, lastActivity, now)) return std::nullopt;

        return Conversation{.agent = Agent::cursor,
                            .id = *id,
                            .name = nameFromHeaders(c).value_or(c.name.value_or(project->second)),
                            .project = project->second,
                            .isBusy = busy,
                            .pid = editorPID.value_or(0),
                            .model = c.modelConfig ? c.modelConfig->modelName : std::nullopt,
                            .effort = effort(c),
                            .appPID = editorPID,
                            .lastActivity = lastActivity};
      });
  return decoded ? *decoded : std::nullopt;
}

// Just enough of JSON to walk the top level of a document's head: strings, and values skipped
// whole. Every answer is "cannot tell" as soon as the head ends or something unexpected comes.
class HeadScan {
 public:
  explicit HeadScan(std::string_view text) : text_(text) {}

  bool take(char c) {
    space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // The raw text of the string whose opening quote was just taken; absent when it holds an
  // escape or does not end in the head.
  std::optional<std::string_view> plainString() {
    size_t from = at_;
    size_t close = text_.find_first_of("\\\"", from);
    if (close == std::string_view::npos || text_[close] != '"') return std::nullopt;
    at_ = close + 1;
    return text_.substr(from, close - from);
  }
  bool skipValue() {
    space();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '"') {
      ++at_;
      return skipString();
    }
    if (c == '{' || c == '[') return skipNested();
    size_t from = at_;
    while (at_ < text_.size() &&
           std::string_view(",}] \t\n\r").find(text_[at_]) == std::string_view::npos)
      ++at_;
    return at_ > from && at_ < text_.size();
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }
  bool skipString() {
    for (; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }
  bool skipNested() {
    int depth = 0;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') {
        if (!skipString()) return false;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// How much of each composer's value is looked at to decide whether the rest is needed: Cursor
// writes "composerId" among the first keys.
constexpr size_t composerHeadBytes = 1024;

std::vector<fs::path> visibleEntries(const fs::path& folder, bool& listed) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  listed = !ec;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (!it->path().filename().string().starts_with('.')) entries.push_back(it->path());
  return entries;
}

// A name as a slug compares: every character but ASCII letters and digits is a "-", runs of
// them count as one and none at the ends ("site.io" and "site-io" both give "site-io").
std::string slugForm(std::string_view name) {
  std::string form;
  bool gap = false;
  for (char c : name) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !form.empty()) form += '-';
    gap = false;
    form += c;
  }
  return form;
}

}  // namespace

std::vector<std::string> folderChildren(std::string_view path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(path), ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

Reading read(const SQLiteCopy& database) {
  return Reading{.identity = Credentials::cursorIdentity(database)};
}

Reading read(const fs::path& home) {
  return Reading{.identity = Credentials::cursorIdentity(home)};
}

bool isShown(bool busy, std::optional<Date> lastActivity, Date now) {
  return busy ||
         (lastActivity && secondsSince1970(now) - secondsSince1970(*lastActivity) < recentSeconds);
}

std::optional<std::string_view> leadingComposerId(std::string_view head) {
  HeadScan scan(head);
  if (!scan.take('{')) return std::nullopt;
  for (;;) {
    if (!scan.take('"')) return std::nullopt;
    std::optional<std::string_view> key = scan.plainString();
    if (!key || !scan.take(':')) return std::nullopt;
    if (*key == "composerId") {
      if (!scan.take('"')) return std::nullopt;
      std::optional<std::string_view> id = scan.plainString();
      if (!id || !simdjson::validate_utf8(id->data(), id->size())) return std::nullopt;
      return id;
    }
    if (!scan.skipValue() || !scan.take(',')) return std::nullopt;
  }
}

std::vector<Conversation> conversationsFromComposers(const std::vector<std::string>& composers,
                                                     const ProjectMap& projects, Date now,
                                                     std::optional<int64_t> editorPID) {
  std::vector<Conversation> found;
  for (const std::string& document : composers)
    if (auto c = conversation(document, projects, now, editorPID)) found.push_back(std::move(*c));
  return sortedByActivity(std::move(found));
}

std::vector<Conversation> conversations(const SQLiteCopy& database, const fs::path& home, Date now,
                                        std::optional<int64_t> editorPID) {
  ProjectMap projects = agentProjects(home);
  std::vector<Conversation> found;
  // Most composers have no agent-transcript entry: their head says so, and the rest of their
  // (long) value is never read. Those left are decoded whole, exactly as they would be anyway.
  auto wanted = [&](std::string_view head) {
    std::optional<std::string_view> id = leadingComposerId(head);
    return !id || projects.contains(std::string(*id));
  };
  database.forEachRowWithPrefix(SQLiteCopy::Table::cursorDiskKV, "composerData:", composerHeadBytes,
                                wanted, [&](std::string_view, std::string_view value) {
                                  if (auto c = conversation(value, projects, now, editorPID))
                                    found.push_back(std::move(*c));
                                  return true;
                                });
  return sortedByActivity(std::move(found));
}

std::vector<Conversation> conversations(const fs::path& home, Date now,
                                        std::optional<int64_t> editorPID) {
  std::optional<SQLiteCopy> database = SQLiteCopy::of(Credentials::cursorDatabase(home));
  if (!database) return {};
  return conversations(*database, home, now, editorPID);
}

std::optional<std::string> transcriptComposer(const fs::path& entry) {
  std::string name = entry.filename().string();
  if (name.empty() || name.starts_with('.')) return std::nullopt;
  for (std::string_view extension : {".txt", ".jsonl"})
    if (name.size() > extension.size() && name.ends_with(extension)) {
      std::error_code ec;
      if (!fs::is_directory(entry, ec)) return name.substr(0, name.size() - extension.size());
    }
  return name;
}

ProjectMap agentProjects(const fs::path& home) {
  ProjectMap projects;
  bool listed = false;
  for (const fs::path& project : visibleEntries(home / ".cursor" / "projects", listed)) {
    bool hasTranscripts = false;
    std::vector<fs::path> transcripts =
        visibleEntries(project / "agent-transcripts", hasTranscripts);
    if (!hasTranscripts) continue;
    std::string name = projectName(project.filename().string());
    for (const fs::path& entry : transcripts)
      if (std::optional<std::string> composer = transcriptComposer(entry))
        projects[*composer] = name;
  }
  return projects;
}

std::string projectName(std::string_view slug, const Children& children) {
  std::vector<std::string_view> parts = Text::nonEmptyParts(slug, '-');
  if (parts.empty()) return std::string(slug);
  auto join = [&](size_t from, size_t count) {
    std::string run(parts[from]);
    for (size_t i = from + 1; i < from + count; ++i) run.append("-").append(parts[i]);
    return run;
  };
  std::string path, run;
  for (size_t at = 0; at < parts.size();) {
    // The real names of this level, in their slug form.
    std::vector<std::pair<std::string, std::string>> names;
    for (std::string& name : children(path.empty() ? "/" : path)) {
      std::string form = slugForm(name);
      names.emplace_back(std::move(form), std::move(name));
    }
    size_t taken = 1;
    run = parts[at];
    for (size_t count = parts.size() - at; count >= 1; --count) {
      std::string wanted = slugForm(join(at, count));
      if (wanted.empty()) continue;
      auto found = std::find_if(names.begin(), names.end(),
                                [&](const auto& name) { return name.first == wanted; });
      if (found != names.end()) {
        taken = count;
        run = found->second;
        break;
      }
    }
    path += "/" + run;
    at += taken;
  }
  return run;
}

}  // namespace tidemark::CursorReader
