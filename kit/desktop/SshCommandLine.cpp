#include "kit/desktop/SshCommandLine.hpp"

#include <algorithm>
#include <ostream>

namespace tidemark {

namespace {

// ssh's option letters: those that stand alone, those that take a value, and those after which
// no session is opened.
constexpr std::string_view flags = "1246AaCfGgKkMNnPqsTtVvXxYy";
constexpr std::string_view valued = "BbcDEeFIiJLlmOopQRSWw";
constexpr std::string_view sessionless = "GNOQVW";

bool has(std::string_view letters, char c) {
  return letters.find(c) != std::string_view::npos;
}

bool sameInAnyCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

struct Destination {
  std::optional<std::string> user;
  std::string host;
};

// [user@]host, or ssh://[user@]host[:port][/] (an IPv6 address in brackets); absent where ssh
// refuses it (an empty user or host).
std::optional<Destination> destinationOf(std::string_view word) {
  Destination d;
  bool uri = word.starts_with("ssh://");
  if (uri) {
    word.remove_prefix(6);
    if (word.ends_with('/')) word.remove_suffix(1);
  }
  if (size_t at = word.rfind('@'); at != std::string_view::npos) {
    if (at == 0) return std::nullopt;
    d.user = std::string(word.substr(0, at));
    word.remove_prefix(at + 1);
  }
  if (uri && word.starts_with('[')) {
    size_t close = word.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    word = word.substr(1, close - 1);
  } else if (uri) {
    word = word.substr(0, word.find(':'));
  }
  if (word.empty()) return std::nullopt;
  d.host = std::string(word);
  return d;
}

// The user of an -o value "User=ann" or "User ann"; absent for any other option.
std::optional<std::string> userOption(std::string_view value) {
  constexpr std::string_view key = "user";
  if (value.size() <= key.size() || !sameInAnyCase(value.substr(0, key.size()), key))
    return std::nullopt;
  value.remove_prefix(key.size());
  size_t start = value.find_first_not_of(" \t=");
  if (start == 0 || start == std::string_view::npos) return std::nullopt;
  return std::string(value.substr(start));
}

// Reads the options of `argv` from `next` on, up to the first other word; false at an option
// ssh refuses (an unknown letter, a value missing). `terminated` is set at "--".
bool readOptions(const std::vector<std::string>& argv, size_t& next, bool& terminated,
                 SshCommandLine& line) {
  while (next < argv.size()) {
    const std::string& word = argv[next];
    if (word == "--") {
      ++next;
      terminated = true;
      return true;
    }
    if (word.size() < 2 || word[0] != '-') return true;
    ++next;
    for (size_t k = 1; k < word.size(); ++k) {
      char c = word[k];
      if (has(sessionless, c)) line.opensSession = false;
      if (has(flags, c)) continue;
      if (!has(valued, c)) return false;
      std::string value;
      if (k + 1 < word.size())
        value = word.substr(k + 1);
      else if (next < argv.size())
        value = argv[next++];
      else
        return false;
      // ssh keeps the first user it is given, wherever it comes from.
      std::optional<std::string> user = c == 'l' ? value : std::optional<std::string>();
      if (c == 'o') user = userOption(value);
      if (user && !line.user) line.user = std::move(user);
      break;
    }
  }
  return true;
}

}  // namespace

std::optional<SshCommandLine> SshCommandLine::parse(const std::vector<std::string>& argv) {
  SshCommandLine line;
  size_t next = 1;
  bool terminated = false;
  if (!readOptions(argv, next, terminated, line) || next >= argv.size()) return std::nullopt;
  std::optional<Destination> destination = destinationOf(argv[next++]);
  if (!destination) return std::nullopt;
  if (!line.user) line.user = std::move(destination->user);
  line.host = std::move(destination->host);
  // Options may follow the destination too, unless "--" came before it.
  if (!terminated && !readOptions(argv, next, terminated, line)) return std::nullopt;
  line.command.assign(argv.begin() + static_cast<std::ptrdiff_t>(next), argv.end());
  return line;
}

bool SshCommandLine::reaches(std::string_view destination) const {
  std::optional<Destination> named = destinationOf(destination);
  if (!named || !sameInAnyCase(named->host, host)) return false;
  return !named->user || !user || *named->user == *user;
}

void PrintTo(const SshCommandLine& line, std::ostream* os) {
  *os << "SshCommandLine{" << (line.user ? *line.user + "@" : "") << line.host;
  for (const std::string& word : line.command) *os << " " << word;
  if (!line.opensSession) *os << ", no session";
  *os << "}";
}

}  // namespace tidemark
