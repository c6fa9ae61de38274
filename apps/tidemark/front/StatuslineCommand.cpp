// tidemark statusline: Claude Code's status line. Claude Code runs it with a JSON document on
// standard input at every update; it prints one line (the model, the context in use, Claude's
// windows with their pace, Codex's and Cursor's fullest windows from the stored snapshot) and
// records Claude's windows and the session's context window size in the state folder. It never
// breaks the status line: whatever is missing or wrong, it prints the best line it can and
// exits 0. --install adds it to Claude Code's settings.
#include <signal.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <iostream>
#include <string>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "apps/tidemark/front/PanelInput.hpp"
#include "kit/models/Agent.hpp"
#include "kit/models/Format.hpp"
#include "kit/models/Presentation.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/support/Descriptor.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::cli {

namespace {

constexpr std::string_view separator = " \u00b7 ";
constexpr size_t inputLimit = 1 << 20;

std::string standardInput() {
  std::string bytes;
  char buffer[16384];
  for (ssize_t n; bytes.size() <= inputLimit && (n = read(0, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// "5h 23% 2h 5m", "Weekly 41%! 3d 2h": a "!" when the window runs out before its reset.
std::string claudeWindow(const UsageLimit& limit, const PanelLine::Input& in) {
  auto found = in.history.find(limit.id());
  std::span<const PercentReading> readings;
  if (found != in.history.end()) readings = found->second;
  auto p = pace(limit, readings, in.now);
  UsageLimit named = limit;
  if (named.title == "Weekly \u00b7 all models") named.title = "Weekly";
  std::string title = shortTitle(named);
  return title + " " + Format::percent(limit.percentUsed) +
         (p && p->forecast == Pace::Forecast::runsOut ? "!" : "") + " " + timeLeft(limit, in.now);
}

std::string statusLine(const std::optional<ClaudeStatusLine::Input>& input,
                       const std::optional<ClaudeStatusLine::Record>& record,
                       const PanelLine::Input& stored) {
  std::vector<std::string> parts;
  if (input && input->model) parts.push_back(*input->model);
  if (input && input->contextPercent)
    parts.push_back("ctx " + Format::percent(*input->contextPercent));
  // Claude's windows: from this input, else as last recorded, else from the snapshot.
  std::vector<UsageLimit> claude;
  if (input && !input->windows.empty())
    claude = input->windows;
  else if (record && !record->windows.empty())
    claude = record->windows;
  else if (stored.source == PanelLine::Source::present)
    claude = stored.snapshot.limitsFor(Agent::claude);
  Snapshot claudeOnly;
  claudeOnly.limits = claude;
  claudeOnly.conversations = stored.snapshot.conversations;
  for (const UsageLimit& l : liveLimits(claudeOnly, stored.now))
    if (l.title == "5h" || l.title == "Weekly \u00b7 all models")
      parts.push_back(claudeWindow(l, stored));

  PanelLine::Input others = stored;
  others.agents.clear();
  for (Agent agent : allAgents)
    if (agent != Agent::claude) others.agents.push_back(agent);
  if (stored.source == PanelLine::Source::present && !PanelLine::shownWindows(others).empty())
    parts.push_back(PanelLine::line(others, PanelLine::Form::plain));
  if (parts.empty()) return "Tidemark";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(separator)) + p;
  return out;
}

// Claude Code updates its status line many times a minute: the record is replaced (and synced)
// only when what it says changed, or its windows' time is a minute old.
bool worthWriting(const std::optional<ClaudeStatusLine::Record>& before,
                  const ClaudeStatusLine::Record& after) {
  if (!before || before->windows != after.windows ||
      before->folders.size() != after.folders.size() ||
      before->windowsAt.has_value() != after.windowsAt.has_value())
    return true;
  if (after.windowsAt && *after.windowsAt - *before->windowsAt >= Seconds(60)) return true;
  for (size_t i = 0; i < after.folders.size(); ++i)
    if (before->folders[i].folder != after.folders[i].folder ||
        before->folders[i].windows != after.folders[i].windows)
      return true;
  if (before->sessions.size() != after.sessions.size()) return true;
  for (size_t i = 0; i < after.sessions.size(); ++i)
    if (!before->sessions[i].saysTheSame(after.sessions[i])) return true;
  return false;
}

int show(const Args& args) {
  const std::string bytes = standardInput();
  std::optional<Date> now = nowFrom(args, "tidemark statusline");
  PanelLine::Input stored;
  stored.now = now.value_or(currentDate());
  std::optional<ClaudeStatusLine::Input> input = ClaudeStatusLine::decodeInput(bytes);
  std::optional<ClaudeStatusLine::Record> record;
  std::optional<ClaudeStatusLine::Record> toWrite;
  // The line is printed with a state folder or without; only an unusable one is explained.
  auto folder = statePath(args);
  if (folder && !usableStateFolder(*folder)) folder.reset();
  if (folder) {
    readPanelInput(*folder, stored);
    record = ClaudeStatusLine::Record::read(*folder);
    if (input) {
      auto updated = ClaudeStatusLine::Record::updated(record, *input, stored.now);
      if (worthWriting(record, updated)) toWrite = updated;
      record = std::move(updated);
    }
  }
  // A line that cannot be written (a full disk, Claude Code gone) ends the run at once: nothing
  // more is done for a status line nobody shows.
  signal(SIGPIPE, SIG_IGN);
  if (writeAll(STDOUT_FILENO, printable(statusLine(input, record, stored)) + "\n")) return ok;
  // A folder that cannot be written costs the record, never the line.
  if (toWrite) (void)toWrite->write(*folder);
  return ok;
}

// `text` quoted for the shell that Claude Code runs the command with.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string statusLineEntry() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string command =
      (error ? std::string("tidemark") : shellQuoted(self.string())) + " statusline";
  JsonWriter w;
  w.beginObject().key("type").string("command").key("command").string(command);
  w.key("padding").integer(0).endObject();
  return w.take();
}

// The settings with the statusLine entry: inserted after the opening brace when there is none,
// so the rest of the file stays byte for byte; else the document rebuilt with every other
// member's value as it was. Why it cannot be done otherwise, for "SETTINGS ...".
std::expected<std::string, std::string> withStatusLine(const std::string& settings,
                                                       const std::string& entry) {
  if (settings.starts_with("\xEF\xBB\xBF"))
    return std::unexpected("starts with a byte-order mark; save it without one");
  size_t first = settings.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "{\n  \"statusLine\": " + entry + "\n}\n";
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (auto error = parser.parse(settings).get(document))
    return std::unexpected(std::string("is not valid JSON (") + simdjson::error_message(error) +
                           ")");
  simdjson::dom::object object;
  if (document.get(object) != simdjson::SUCCESS) return std::unexpected("is not a JSON object");
  bool has = false;
  for (auto field : object) has = has || field.key == "statusLine";
  if (!has) {
    bool empty = object.size() == 0;
    return settings.substr(0, first + 1) + "\n  \"statusLine\": " + entry + (empty ? "\n" : ",") +
           settings.substr(first + 1);
  }
  std::string out = "{";
  for (auto field : object) {
    JsonWriter key;
    key.string(field.key);
    out += (out.size() > 1 ? ",\n  " : "\n  ") + key.text() + ": " +
           (field.key == "statusLine" ? entry : simdjson::minify(field.value));
  }
  return out + "\n}\n";
}

// The program a status-line command runs: its first word, unquoted as the shell reads
// statusLineEntry's quoting (or a bare word).
std::string commandProgram(std::string_view command) {
  std::string program;
  bool quoted = false;
  for (char c : command) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted) {
      continue;
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

// Whether the settings' status line is one that --install wrote, from whatever path: those
// settings are changed already, and backing them up would lose the user's own.
bool hasTidemarkEntry(const std::string& settings) {
  simdjson::dom::parser parser;
  std::string_view command;
  if (parser.parse(settings).at_pointer("/statusLine/command").get(command) != simdjson::SUCCESS)
    return false;
  return command.ends_with(" statusline") &&
         std::filesystem::path(commandProgram(command)).filename().string().starts_with("tidemark");
}

// Whether the settings' statusLine is `entry` already: then nothing is written, and the backup
// keeps the settings from before the first install.
bool hasEntry(const std::string& settings, const std::string& entry) {
  simdjson::dom::parser parser;
  simdjson::dom::element value;
  if (parser.parse(settings).at_key("statusLine").get(value) != simdjson::SUCCESS) return false;
  return simdjson::minify(value) == entry;
}

int install(const Args&) {
  // Where Claude Code reads its settings: ~/.claude, or the folder CLAUDE_CONFIG_DIR names.
  const auto folder = folderIn(Agent::claude, HomeDirectory::url());
  const auto file = folder / "settings.json";
  std::error_code error;
  bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, error));
  std::string settings;
  if (exists) {
    auto text = FileTail::readWhole(file, FileTail::smallDocumentLimit);
    if (!text) return fail("tidemark statusline: cannot read " + file.string());
    settings = *text;
  }
  const std::string entry = statusLineEntry();
  if (exists && hasEntry(settings, entry)) {
    std::cout << "Claude Code's status line is tidemark statusline already (" << file.string()
              << "); nothing changed\n";
    return ok;
  }
  auto updated = withStatusLine(settings, entry);
  if (!updated)
    return fail("tidemark statusline: " + file.string() + " " + updated.error() +
                "; it was left as it was");
  std::filesystem::create_directories(folder, error);
  // The backup holds the settings from before Tidemark's first entry: a later install (from
  // another path, say) leaves it alone.
  if (exists && !hasTidemarkEntry(settings)) {
    auto backup = folder / "settings.json.tidemark-backup";
    if (auto e = AtomicFile::replace(backup, settings, 0600))
      return fail("tidemark statusline: cannot back up " + file.string() + ": " + e.message());
    std::cout << "backed up " << file.string() << " to " << backup.string() << "\n";
  }
  if (auto e = AtomicFile::replace(file, *updated, 0600))
    return fail("tidemark statusline: cannot write " + file.string() + ": " + e.message());
  std::cout << "Claude Code's status line is now tidemark statusline (" << file.string() << ")\n";
  return ok;
}

int run(const Args& args) {
  if (args.has("--install")) return install(args);
  try {
    return show(args);
  } catch (...) {
    // Memory ran out, say: the status line still gets a line.
    std::fputs("Tidemark\n", stdout);
    return ok;
  }
}

}  // namespace

const Command& statuslineCommand() {
  static const Command command{
      "statusline",
      "[--install] [--dir DIR]",
      "Claude Code's status line, with every agent's quota in it.\n"
      "Claude Code runs it with its status-line JSON on standard input; it prints one line: the "
      "model, the context window in use, Claude's windows with\n"
      "their time left (\"!\" when one runs out before it starts over), and Codex's and Cursor's\n"
      "fullest windows from the stored snapshot. It records Claude's windows and the session's\n"
      "context window size in the state folder (claude-statusline.json), where tidemark read\n"
      "and the daemon take them. Whatever the input, it prints a line and exits 0.\n\n"
      "--install adds it as \"statusLine\" to ~/.claude/settings.json, after a backup beside it\n"
      "(settings.json.tidemark-backup, kept from before the first install), keeping every other\n"
      "setting.",
      {{"--install", "", "add the status line to Claude Code's settings"},
       dirOption(),
       nowOption()},
      run};
  return command;
}

}  // namespace tidemark::cli
