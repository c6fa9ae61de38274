#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/support/Prose.hpp"

namespace tidemark::Prose {

namespace {

// What every match of a rule's pattern holds, so that a text without it is left as it is.
enum class Needs {
  twice,                // the mark twice, not overlapping
  linkMarks,            // a "[" and after it "]("
  atLineStart,          // one of the marks with only white space before it back to a line start
  atLineStartThenSpace  // the same, with white space after the mark
};

struct Rule {
  const char16_t* pattern;
  const char16_t* replacement;
  Needs needs;
  std::string_view marks;
};

// Applied in this order; each replaces every match in the whole text ("$1" is the first group).
constexpr std::array<Rule, 10> markdown = {{
    // fenced code blocks, contents included
    {u"```[\\s\\S]*?```", u" ", Needs::twice, "```"},
    // inline code marks
    {u"`([^`]*)`", u"$1", Needs::twice, "`"},
    // links and images: the label stays
    {u"!?\\[([^\\]]*)\\]\\([^)]*\\)", u"$1", Needs::linkMarks, "[]("},
    // heading marks at line starts
    {u"(?m)^\\s*#{1,6}\\s*", u"", Needs::atLineStart, "#"},
    // quote marks at line starts
    {u"(?m)^\\s*>\\s*", u"", Needs::atLineStart, ">"},
    // list bullets at line starts
    {u"(?m)^\\s*[-*+]\\s+", u"", Needs::atLineStartThenSpace, "-*+"},
    // bold with asterisks
    {u"\\*\\*([^*]*)\\*\\*", u"$1", Needs::twice, "**"},
    // bold with underscores
    {u"__([^_]*)__", u"$1", Needs::twice, "__"},
    // italics not inside a word
    {u"(?<![*\\w])\\*([^*]+)\\*(?![*\\w])", u"$1", Needs::twice, "*"},
    // strike-through
    {u"~~([^~]*)~~", u"$1", Needs::twice, "~~"},
}};

// The table's patterns and the white-space rule, compiled once; a compiled pattern is safe to
// share between threads, each call making its own matcher.
struct Compiled {
  std::vector<std::unique_ptr<icu::RegexPattern>> rules;
  std::unique_ptr<icu::RegexPattern> whiteSpace;
};

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, where, status));
  return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

const Compiled& compiled() {
  static const Compiled patterns = [] {
    Compiled c;
    for (const Rule& rule : markdown) c.rules.push_back(compile(rule.pattern));
    c.whiteSpace = compile(u"\\s+");
    return c;
  }();
  return patterns;
}

// The link rule's "[" scans to the next "]", so a text with many "[" and no "]" costs time
// that grows with the square of its length (seconds for 40 000 of them). Each rule gets a
// budget of the match engine's steps, about 50 ms, far above what any ordinary text of the
// 256 KiB a transcript tail holds needs; a rule that runs out is skipped for that text.
constexpr int32_t ruleTimeLimit = 250;

icu::UnicodeString replaceAll(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement) {
  if (!pattern) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return text;
  matcher->setTimeLimit(ruleTimeLimit, status);
  icu::UnicodeString out;
  while (matcher->find(status)) matcher->appendReplacement(out, replacement, status);
  if (U_FAILURE(status)) return text;
  matcher->appendTail(out);
  return out;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    int32_t before = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(text, start, end - start);
}

// Every character ICU's "\s" matches and the trim drops (u_isUWhiteSpace lists the same ones;
// none lies beyond the Basic Multilingual Plane, so a UTF-16 unit can be tested on its own).
bool isSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The ASCII characters after which "(?m)^" matches (U+0085, U+2028 and U+2029 lie beyond).
bool isLineEnd(unsigned char c) {
  return c >= '\n' && c <= '\r';
}

// The quick tests below read the text's bytes, where each mark is one ASCII byte. They take any
// byte beyond ASCII next to a mark for a character that may let the rule match (it may be white
// space or a line end beyond ASCII).
bool twice(std::string_view text, std::string_view mark) {
  size_t first = text.find(mark);
  return first != std::string_view::npos &&
         text.find(mark, first + mark.size()) != std::string_view::npos;
}

// Whether the mark at `at` may have only white space before it back to a line end or the start.
bool atLineStart(std::string_view text, size_t at) {
  while (at > 0) {
    auto c = static_cast<unsigned char>(text[--at]);
    if (c >= 0x80 || isLineEnd(c)) return true;
    if (!isSpace(c)) return false;
  }
  return true;
}

// Whether one of `marks` may start a line (after white space), followed by white space when
// `spaceAfter`.
bool markAtLineStart(std::string_view text, std::string_view marks, bool spaceAfter) {
  auto spaceAt = [&](size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) >= 0x80 ||
                                isSpace(static_cast<unsigned char>(text[at])));
  };
  for (char mark : marks)
    for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1))
      if (atLineStart(text, at) && (!spaceAfter || spaceAt(at + 1))) return true;
  return false;
}

// `text` with each UTF-16 unit beyond ASCII as the byte 0x80, for the quick tests.
std::string narrow(const icu::UnicodeString& text) {
  std::u16string_view units(text.getBuffer(), static_cast<size_t>(text.length()));
  std::string out(units.size(), '\0');
  std::transform(units.begin(), units.end(), out.begin(),
                 [](char16_t c) { return static_cast<char>(c < 0x80 ? c : 0x80); });
  return out;
}

// Whether `rule` may match somewhere in `text` (what the rule needs is there).
bool mayMatch(const Rule& rule, std::string_view text) {
  switch (rule.needs) {
    case Needs::twice:
      return twice(text, rule.marks);
    case Needs::linkMarks: {
      size_t open = text.find('[');
      return open != std::string_view::npos && text.find("](", open) != std::string_view::npos;
    }
    case Needs::atLineStart:
      return markAtLineStart(text, rule.marks, false);
    case Needs::atLineStartThenSpace:
      return markAtLineStart(text, rule.marks, true);
  }
  return true;
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The characters a match of some rule starts with, besides white space at a line's start.
constexpr std::array<bool, 128> startsAMatch = [] {
  std::array<bool, 128> marks{};
  for (char c : std::string_view("`![#>-*+_~")) marks[static_cast<unsigned char>(c)] = true;
  return marks;
}();

// The line of a text that starts plainly: up to one character past the `limit`th of the line,
// or to its end, it is ASCII with no character a match starts with. No match can then start in
// that part (a line-start rule needs nothing but white space from the line's start to its mark),
// so the rules leave it as it is, and each of its characters is one character of the line.
// Absent for any other text.
std::optional<std::string> plainStart(std::string_view text, int64_t limit) {
  std::string out(static_cast<size_t>(std::min<int64_t>(limit, std::ssize(text))), ' ');
  size_t length = 0;
  bool blank = false;
  for (char c : text) {
    auto unit = static_cast<unsigned char>(c);
    if (unit >= 0x80 || startsAMatch[unit]) return std::nullopt;
    if (isSpace(unit)) {
      blank = length > 0;
      continue;
    }
    if (length == out.size()) return out;
    if (blank) ++length;  // the blank `out` holds there
    blank = false;
    if (length == out.size()) return out;
    out[length++] = c;
  }
  out.resize(length);
  return out;
}

// `text` with every run of white space made one blank, trimmed.
icu::UnicodeString collapsed(const icu::UnicodeString& text) {
  std::u16string out(static_cast<size_t>(text.length()), u' ');
  size_t length = 0;
  bool blank = false;
  for (char16_t c : std::u16string_view(text.getBuffer(), static_cast<size_t>(text.length()))) {
    if (isSpace(c)) {
      blank = length > 0;
      continue;
    }
    if (blank) out[length++] = u' ';
    blank = false;
    out[length++] = c;
  }
  return icu::UnicodeString(out.data(), static_cast<int32_t>(length));
}

// The first `limit` grapheme clusters of `text`, as ICU's break iterator finds them.
icu::UnicodeString brokenCharacters(const icu::UnicodeString& text, int64_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text;
  characters->setText(text);
  int32_t end = characters->first();
  for (int64_t i = 0; i < limit; ++i) {
    int32_t next = characters->next();
    if (next == icu::BreakIterator::DONE) return text;
    end = next;
  }
  return icu::UnicodeString(text, 0, end);
}

// The same, quicker for ASCII, where each character but CR is one cluster.
icu::UnicodeString firstCharacters(const icu::UnicodeString& text, int64_t limit) {
  const char16_t* units = text.getBuffer();
  bool plain =
      std::all_of(units, units + text.length(), [](char16_t c) { return c < 0x80 && c != u'\r'; });
  if (!plain) return brokenCharacters(text, limit);
  return icu::UnicodeString(text, 0, static_cast<int32_t>(std::min<int64_t>(limit, text.length())));
}

int64_t characterCount(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return unicode.countChar32();
  characters->setText(unicode);
  int64_t count = 0;
  for (characters->first(); characters->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The non-empty parts of `text` between dashes.
std::vector<std::string_view> dashParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) dash = text.size();
    if (dash > start) parts.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  return parts;
}

bool isDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// First letter of every blank-separated word upper case, the rest lower case.
std::string capitalised(std::string_view word) {
  // ASCII letters change case in ASCII, as the root locale's rules have it.
  if (isASCII(word)) {
    std::string out(word);
    bool wordStart = true;
    for (char& c : out) {
      if (isSpace(static_cast<unsigned char>(c))) {
        wordStart = true;
        continue;
      }
      // Not std::toupper, which follows the C library's locale.
      if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!wordStart && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      wordStart = false;
    }
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  icu::UnicodeString out;
  bool wordStart = true;
  for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
    UChar32 c = text.char32At(at);
    icu::UnicodeString letter(c);
    if (u_isUWhiteSpace(c)) {
      wordStart = true;
    } else if (wordStart) {
      letter.toUpper(icu::Locale::getRoot());
      wordStart = false;
    } else {
      letter.toLower(icu::Locale::getRoot());
    }
    out += letter;
  }
  return utf8(out);
}

}  // namespace

std::string oneLine(std::string_view text, int64_t limit) {
  if (limit <= 0) return "";
  if (std::optional<std::string> plain = plainStart(text, limit)) return *plain;
  const Compiled& patterns = compiled();
  icu::UnicodeString line = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The quick tests read the text as the rules left it so far: at first its UTF-8 bytes, then
  // its UTF-16 units narrowed to one byte each.
  std::string narrowed;
  std::string_view now = text;
  for (size_t i = 0; i < markdown.size(); ++i) {
    if (!mayMatch(markdown[i], now)) continue;
    icu::UnicodeString after =
        replaceAll(patterns.rules[i].get(), line, icu::UnicodeString(markdown[i].replacement));
    if (after == line) continue;
    line = std::move(after);
    now = narrowed = narrow(line);
  }
  return utf8(firstCharacters(collapsed(line), limit));
}

std::string oneLineByEveryRule(std::string_view text, int64_t limit) {
  if (limit <= 0) return "";
  const Compiled& patterns = compiled();
  icu::UnicodeString line = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (size_t i = 0; i < markdown.size(); ++i)
    line = replaceAll(patterns.rules[i].get(), line, icu::UnicodeString(markdown[i].replacement));
  line = trimmed(replaceAll(patterns.whiteSpace.get(), line, u" "));
  return utf8(brokenCharacters(line, limit));
}

std::string limitName(std::string_view identifier) {
  std::vector<std::string_view> parts = dashParts(identifier);
  if (parts.size() >= 2 && characterCount(parts.back()) > 2) return std::string(parts.back());
  return std::string(identifier);
}

std::string modelName(std::string_view identifier) {
  std::string rest(identifier);
  // One pass, as a plain replace-all: a "claude-" formed by a removal stays.
  for (size_t at = 0; (at = rest.find("claude-", at)) != std::string::npos;) rest.erase(at, 7);
  std::vector<std::string_view> parts = dashParts(rest);
  if (parts.empty()) return std::string(identifier);

  std::string version;
  for (size_t i = 1; i < parts.size() && parts[i].size() <= 2 && isDigits(parts[i]); ++i) {
    if (!version.empty()) version += ".";
    version += parts[i];
  }
  std::string name = capitalised(parts.front());
  return version.empty() ? name : name + " " + version;
}

}  // namespace tidemark::Prose
