#include "kit/desktop/LinkHandler.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "kit/store/AtomicFile.hpp"

namespace fs = std::filesystem;

namespace tidemark::LinkHandler {

namespace {

constexpr std::string_view defaultGroup = "[Default Applications]";

// One argument of an Exec line: quoted when it holds a reserved character, with `"`, `` ` ``,
// `$` and `\` escaped inside the quotes; `%` doubled. Then the whole value is a string of a
// desktop entry, where a backslash is written twice.
std::string execArgument(std::string_view word) {
  constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool quote = word.find_first_of(reserved) != std::string_view::npos;
  for (char c : word) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (quote) quoted = "\"" + quoted + "\"";
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

bool isGroup(const std::string& line) {
  return trimmed(line).starts_with('[');
}

// Whether `line` is a key=value line for tidemark:// links.
bool isLinkTypeLine(const std::string& line) {
  size_t equals = line.find('=');
  return equals != std::string::npos && trimmed(line.substr(0, equals)) == linkType;
}

// The default line that names this entry.
std::string ourLine() {
  return std::string(linkType) + "=" + std::string(entryName) + ";";
}

bool namesOurEntry(std::string_view handler) {
  return handler.starts_with(entryName);
}

// Where install keeps the default it replaced, for uninstall to put back.
fs::path replacedFile(const fs::path& config) {
  return config / "tidemark" / "replaced-link-handler";
}

std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Replaces `path` atomically (a reader sees the old file or the new one), keeping the old
// file's permissions; a new file is 0644.
std::error_code replaceKeepingMode(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return error;
  mode_t mode = 0644;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 0777;
  return AtomicFile::replace(path, text, mode);
}

// mimeapps.list itself, or the file its symbolic link points at.
fs::path mimeappsIn(const fs::path& config) {
  fs::path list = config / "mimeapps.list";
  std::error_code error;
  if (fs::is_symlink(list, error)) {
    fs::path target = fs::weakly_canonical(list, error);
    if (!error) return target;
  }
  return list;
}

// Rewrites mimeapps.list by `change`, which is given its text ("" when there is none).
std::error_code rewriteMimeapps(const fs::path& config,
                                const std::function<std::string(const std::string&)>& change) {
  fs::path list = mimeappsIn(config);
  std::optional<std::string> text = readWhole(list);
  std::error_code error;
  if (!text && fs::exists(list, error)) return std::make_error_code(std::errc::permission_denied);
  std::string changed = change(text.value_or(""));
  if (text && changed == *text) return {};
  return replaceKeepingMode(list, changed);
}

}  // namespace

std::string desktopEntry(const fs::path& program) {
  for (char c : program.string())
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tidemark link handler\n"
         "Comment=Brings the agent conversation of a tidemark://focus link to the front\n"
         "Exec=" +
         execArgument(program.string()) +
         " focus %u\n"
         "MimeType=" +
         std::string(linkType) +
         ";\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "StartupNotify=false\n";
}

std::string withDefault(std::string_view mimeapps) {
  return withDefaultLine(mimeapps, ourLine());
}

std::string withDefaultLine(std::string_view mimeapps, const std::string& line) {
  std::vector<std::string> out;
  bool inGroup = false, placed = false;
  // At the end of the default group: after its last key, before the blank lines that part it
  // from the next group.
  auto place = [&] {
    auto at = out.end();
    while (at != out.begin() && trimmed(*(at - 1)).empty()) --at;
    out.insert(at, line);
    placed = true;
  };
  for (const std::string& old : linesOf(mimeapps)) {
    if (isGroup(old)) {
      if (inGroup && !placed) place();
      inGroup = trimmed(old) == defaultGroup;
    } else if (inGroup && isLinkTypeLine(old)) {
      // Replaced in place; a second line for the type (which readers would ignore) goes.
      if (!placed) {
        out.push_back(line);
        placed = true;
      }
      continue;
    }
    out.push_back(old);
  }
  if (inGroup && !placed) place();
  if (!placed) {
    if (!out.empty() && !trimmed(out.back()).empty()) out.push_back("");
    out.push_back(std::string(defaultGroup));
    out.push_back(line);
  }
  return joined(out);
}

std::string withoutDefault(std::string_view mimeapps) {
  std::vector<std::string> lines = linesOf(mimeapps);
  std::vector<std::string> kept;
  bool inGroup = false;
  for (const std::string& line : lines) {
    if (isGroup(line)) inGroup = trimmed(line) == defaultGroup;
    bool ours =
        inGroup && isLinkTypeLine(line) && namesOurEntry(trimmed(line.substr(line.find('=') + 1)));
    if (!ours) kept.push_back(line);
  }
  return joined(kept);
}

std::optional<std::string> defaultHandler(std::string_view mimeapps) {
  bool inGroup = false;
  for (const std::string& line : linesOf(mimeapps)) {
    if (isGroup(line)) inGroup = trimmed(line) == defaultGroup;
    if (inGroup && isLinkTypeLine(line)) return trimmed(line.substr(line.find('=') + 1));
  }
  return std::nullopt;
}

std::error_code install(const fs::path& program, const fs::path& data, const fs::path& config) {
  std::string entry = desktopEntry(program);
  if (entry.empty()) return std::make_error_code(std::errc::invalid_argument);
  if (std::error_code error = replaceKeepingMode(data / "applications" / entryName, entry))
    return error;
  std::error_code kept;
  std::error_code error = rewriteMimeapps(config, [&](const std::string& text) {
    // Another program's handler is kept for uninstall; ours (a second install) is not.
    if (auto before = defaultHandler(text); before && !namesOurEntry(*before))
      kept = replaceKeepingMode(replacedFile(config), *before + "\n");
    return kept ? text : withDefault(text);
  });
  return kept ? kept : error;
}

std::error_code uninstall(const fs::path& data, const fs::path& config) {
  std::error_code error;
  fs::remove(data / "applications" / entryName, error);
  if (error) return error;
  std::optional<std::string> replaced = readWhole(replacedFile(config));
  while (replaced && replaced->ends_with('\n')) replaced->pop_back();
  error = rewriteMimeapps(config, [&](const std::string& text) {
    // Put back in its place, only where ours is still the default: a handler chosen since
    // then stays.
    auto now = defaultHandler(text);
    if (replaced && !replaced->empty() && now && namesOurEntry(*now))
      return withDefaultLine(text, std::string(linkType) + "=" + trimmed(*replaced));
    return withoutDefault(text);
  });
  if (!error) fs::remove(replacedFile(config), error);
  return error;
}

}  // namespace tidemark::LinkHandler
