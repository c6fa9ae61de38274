#include "kit/models/Reading.hpp"

#include <map>
#include <ostream>

#include "kit/support/ISODate.hpp"
#include "kit/support/Text.hpp"

namespace tidemark {

std::optional<std::string> Reading::planName(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view text = *raw;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string key = Text::lowerCased(text);
  if (key.empty()) return std::nullopt;

  static const std::map<std::string, std::string, std::less<>> names = {
      {"prolite", "Pro Lite"},
      {"freeworkspace", "Free workspace"},
      {"free_workspace", "Free workspace"},
      {"k12", "K-12"},
  };
  if (auto it = names.find(key); it != names.end()) return it->second;

  std::string result, piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!result.empty()) result += ' ';
    result += Text::upperFirst(piece);
    piece.clear();
  };
  for (char c : key) {
    if (c == '_' || c == '-')
      flush();
    else
      piece += c;
  }
  flush();
  return result;
}

void PrintTo(const Reading& r, std::ostream* os) {
  *os << "Reading{limits=[";
  for (const UsageLimit& limit : r.limits) {
    if (&limit != &r.limits.front()) *os << ", ";
    PrintTo(limit, os);
  }
  *os << "], credits=";
  if (r.credits)
    PrintTo(*r.credits, os);
  else
    *os << "-";
  *os << ", identity=";
  PrintTo(r.identity, os);
  if (r.problem) *os << ", problem=" << *r.problem;
  *os << ", written=" << (r.written ? ISODate::format(*r.written) : "-") << "}";
}

}  // namespace tidemark
