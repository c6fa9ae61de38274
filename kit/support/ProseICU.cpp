#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>

#include "kit/support/Prose.hpp"

namespace tidemark::Prose {

namespace {

struct Rule {
  const char16_t* pattern;
  const char16_t* replacement;
};

// Applied in this order; each replaces every match in the whole text ("$1" is the first group).
constexpr std::array<Rule, 10> markdown = {{
    {u"```[\\s\\S]*?```", u" "},                     // fenced code blocks, contents included
    {u"`([^`]*)`", u"$1"},                           // inline code marks
    {u"!?\\[([^\\]]*)\\]\\([^)]*\\)", u"$1"},        // links and images: the label stays
    {u"(?m)^\\s*#{1,6}\\s*", u""},                   // heading marks at line starts
    {u"(?m)^\\s*>\\s*", u""},                        // quote marks at line starts
    {u"(?m)^\\s*[-*+]\\s+", u""},                    // list bullets at line starts
    {u"\\*\\*([^*]*)\\*\\*", u"$1"},                 // bold with asterisks
    {u"__([^_]*)__", u"$1"},                         // bold with underscores
    {u"(?<![*\\w])\\*([^*]+)\\*(?![*\\w])", u"$1"},  // italics not inside a word
    {u"~~([^~]*)~~", u"$1"},                         // strike-through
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

// The first `limit` grapheme clusters of `text`.
icu::UnicodeString firstCharacters(const icu::UnicodeString& text, int64_t limit) {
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
  const Compiled& patterns = compiled();
  icu::UnicodeString line = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (size_t i = 0; i < markdown.size(); ++i)
    line = replaceAll(patterns.rules[i].get(), line, icu::UnicodeString(markdown[i].replacement));
  line = trimmed(replaceAll(patterns.whiteSpace.get(), line, u" "));
  return utf8(firstCharacters(line, limit));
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
