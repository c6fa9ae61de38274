#include "kit/support/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tidemark::Text {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4), 0 when none starts
// there: a stray continuation byte, a lead byte without its continuations, an overlong form, a
// surrogate or a code point above U+10FFFF.
size_t sequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

bool isControl(std::string_view sequence) {
  auto c = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return c < 0x20 || c == 0x7F;
  return c == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t length = sequenceLength(text);
    std::string_view sequence = text.substr(0, std::max<size_t>(length, 1));
    if (length == 0 || isControl(sequence))
      out += "\uFFFD";
    else
      out += sequence;
    text.remove_prefix(sequence.size());
  }
  return out;
}

bool isPrintable(std::string_view text) {
  return printable(text) == text;
}

std::string markupEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string_view lastPathComponent(std::string_view path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
  std::string_view trimmed = path.substr(0, end + 1);
  size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// Levenshtein's distance, one row at a time.
size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || caseFolded(a) == caseFolded(b);
}

std::optional<std::string> closest(std::string_view text,
                                   const std::vector<std::string>& candidates) {
  const std::u32string wanted = caseFolded(text);
  std::optional<std::string> best;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    size_t d = editDistance(wanted, caseFolded(c));
    if (!best || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

std::optional<double> numberFromText(std::string_view text) {
  // Check the grammar first: from_chars alone would also take "inf", "nan" and hex forms.
  size_t at = 0;
  auto digits = [&] {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  std::string_view literal = text.front() == '+' ? text.substr(1) : text;
  double out;
  auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (error != std::errc() || end != literal.data() + literal.size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

}  // namespace tidemark::Text
