#include "kit/companion/Settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "kit/support/FileTail.hpp"
#include "kit/support/HomeDirectory.hpp"
#include "kit/support/Text.hpp"

namespace tidemark {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The items of a list value, separated by ";" or ",".
std::vector<std::string_view> items(std::string_view value) {
  std::vector<std::string_view> out;
  while (!value.empty()) {
    size_t end = value.find_first_of(";,");
    auto item = trimmed(value.substr(0, end));
    if (!item.empty()) out.push_back(item);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return out;
}

std::optional<bool> boolean(std::string_view value) {
  if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
  if (value == "false" || value == "no" || value == "off" || value == "0") return false;
  return std::nullopt;
}

// "600", "90s", "10m", "1h": whole seconds, at least one.
std::optional<std::chrono::seconds> duration(std::string_view value) {
  long long count = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (error != std::errc() || count < 1) return std::nullopt;
  std::string_view unit(end, value.data() + value.size() - end);
  long long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  if (scale == 0 || count > 7 * 24 * 3600 / scale) return std::nullopt;
  return std::chrono::seconds(count * scale);
}

std::optional<double> percent(std::string_view value) {
  double p = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), p);
  if (error != std::errc() || end != value.data() + value.size() || !(p > 0 && p <= 100))
    return std::nullopt;
  return p;
}

// Records that `value` of `key` is skipped, with what the key takes.
void skip(Settings& s, const std::string& at, std::string_view key, std::string_view value,
          const std::string& what) {
  s.problems.push_back(at + ": " + Text::printable(key) + " " + what + ", not \"" +
                       Text::printable(value) + "\"");
}

void apply(Settings& s, std::string_view key, std::string_view value, const std::string& at) {
  auto problem = [&](const std::string& what) { skip(s, at, key, value, what); };
  if (key == "agents") {
    std::vector<Agent> agents;
    for (auto item : items(value)) {
      if (auto agent = agentFromRawValue(item))
        agents.push_back(*agent);
      else
        return problem("takes " + rawValueList(", ", " and "));
    }
    if (agents.empty()) return problem("takes " + rawValueList(", ", " and "));
    s.agents = agents;
    s.agentsNamed = true;
  } else if (key == "account-interval") {
    if (auto d = duration(value))
      s.accountInterval = *d;
    else
      return problem("takes a time such as 600, 90s, 10m or 1h (at most a week)");
  } else if (key == "notify" || key == "tray") {
    auto b = boolean(value);
    if (!b) return problem("takes true or false");
    (key == "notify" ? s.notify : s.tray) = *b;
  } else if (key == "notify-at") {
    std::vector<double> levels;
    for (auto item : items(value)) {
      auto p = percent(item);
      if (!p) return problem("takes percents above 0 and at most 100, such as 80;95");
      levels.push_back(*p);
    }
    s.notifyAt = levels;
  } else {
    s.problems.push_back(at + ": unknown key " + Text::printable(key) +
                         " (known: agents, account-interval, notify, notify-at, tray)");
  }
}

// The words of a command line as a shell would split it, without any of its expansions: blanks
// separate, single and double quotes group, a backslash takes the next character as it is.
// Absent when a quote is left open.
std::optional<std::vector<std::string>> words(std::string_view text) {
  std::vector<std::string> out;
  std::optional<std::string> word;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word->push_back(c);
    } else if (c == ' ' || c == '\t') {
      if (word) out.push_back(std::move(*word));
      word.reset();
    } else if (c == '\'' || c == '"') {
      quote = c;
      if (!word) word.emplace();
    } else {
      if (!word) word.emplace();
      if (c == '\\' && i + 1 < text.size()) c = text[++i];
      word->push_back(c);
    }
  }
  if (quote) return std::nullopt;
  if (word) out.push_back(std::move(*word));
  return out;
}

// A host as ssh takes it: no option (a leading "-" would be one), no blank or control character.
bool isHostName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

void applyRemote(Settings& s, std::string_view key, std::string_view value, const std::string& at) {
  auto problem = [&](const std::string& what) { skip(s, at, key, value, what); };
  if (key == "hosts") {
    std::vector<std::string> hosts;
    for (auto item : items(value)) {
      if (!isHostName(item))
        return problem("takes host names as ssh knows them, such as devbox;gpu-1");
      if (std::find(hosts.begin(), hosts.end(), item) == hosts.end()) hosts.emplace_back(item);
    }
    s.hosts = hosts;
  } else if (key == "ssh") {
    auto command = words(value);
    if (!command || command->empty()) return problem("takes a command such as ssh -F FILE");
    s.ssh = *command;
  } else if (key == "identities") {
    auto b = boolean(value);
    if (!b) return problem("takes true or false");
    s.identities = *b;
  } else if (key == "publish" || key == "gather") {
    std::string folder(value);
    if (folder.starts_with("~/")) folder = (HomeDirectory::url() / folder.substr(2)).string();
    if (!std::filesystem::path(folder).is_absolute()) return problem("takes a folder from / or ~/");
    (key == "publish" ? s.publish : s.gather) = folder;
  } else {
    s.problems.push_back(at + ": unknown key " + Text::printable(key) +
                         " (known: hosts, ssh, identities, publish, gather)");
  }
}

// One home of an [accounts] value: a folder, then optionally " label=TEXT".
std::optional<AccountHome> home(Agent agent, std::string_view item) {
  std::optional<std::string> label;
  if (size_t at = item.rfind("label=");
      at != std::string_view::npos && (at == 0 || item[at - 1] == ' ' || item[at - 1] == '\t')) {
    auto text = trimmed(item.substr(at + 6));
    if (text.empty()) return std::nullopt;
    label = std::string(text);
    item = trimmed(item.substr(0, at));
  }
  if (!(item == "~" || item.starts_with("~/") || item.starts_with("/"))) return std::nullopt;
  return AccountHome{agent, std::filesystem::path(std::string(item)), label};
}

void applyAccount(Settings& s, std::string_view key, std::string_view value,
                  const std::string& at) {
  auto problem = [&](const std::string& what) {
    s.problems.push_back(at + ": " + Text::printable(key) + " " + what + ", not \"" +
                         Text::printable(value) + "\"");
  };
  auto agent = agentFromRawValue(key);
  if (!agent || !canHaveSeveralHomes(*agent))
    return s.problems.push_back(at + ": unknown key " + Text::printable(key) +
                                " (known: the agents whose folder can move: claude, codex)");
  std::vector<AccountHome> homes;
  // Folders may hold commas: only ";" separates them.
  for (std::string_view rest = value; !rest.empty();) {
    size_t end = rest.find(';');
    auto item = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (item.empty()) continue;
    auto found = home(*agent, item);
    if (!found)
      return problem(
          "takes folders (absolute or starting with ~/), each with an optional "
          "label=TEXT, between semicolons");
    homes.push_back(std::move(*found));
  }
  if (homes.empty()) return problem("takes at least one folder");
  std::erase_if(s.accounts, [&](const AccountHome& h) { return h.agent == *agent; });
  s.accounts.insert(s.accounts.end(), homes.begin(), homes.end());
}

}  // namespace

std::filesystem::path Settings::defaultPath() {
  return HomeDirectory::configHome() / "tidemark" / "tidemark.conf";
}

Settings Settings::parse(std::string_view text, const std::string& where) {
  Settings s;
  std::string group;
  int number = 0;
  // Some editors start a UTF-8 file with a byte-order mark; it is no part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t end = text.find('\n');
    auto line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const std::string at = where + ":" + std::to_string(number);
    if (line.front() == '[') {
      if (line.back() != ']') s.problems.push_back(at + ": a group's name ends with ]");
      group = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    if (group != "daemon" && group != "remote" && group != "accounts") continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      s.problems.push_back(at + ": not key=value");
      continue;
    }
    auto key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
    if (group == "remote")
      applyRemote(s, key, value, at);
    else if (group == "accounts")
      applyAccount(s, key, value, at);
    else
      apply(s, key, value, at);
  }
  return s;
}

Settings Settings::read(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Settings{};
  auto text = FileTail::readWhole(file, FileTail::smallDocumentLimit);
  if (!text) {
    Settings s;
    s.problems.push_back(file.string() + ": cannot be read");
    return s;
  }
  return parse(*text, file.string());
}

}  // namespace tidemark
