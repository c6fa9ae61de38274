// Small text helpers the readers share: splitting at a separator, walking lines from the end,
// lower-casing, and outside text made safe to print.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidemark::Text {

// The parts of `text` between `separator`s, empty parts dropped: "a||b|" gives "a", "b".
std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator);

// The last component of a path text, trailing "/" ignored: "/a/b/" gives "b", "/" gives "/".
std::string_view lastPathComponent(std::string_view path);

// `text` with every control character (C0, DEL, C1) shown as U+FFFD, so that texts from outside
// files and answers cannot split a line, move the cursor or change the terminal when printed.
std::string printable(std::string_view text);

// Lower case by Unicode's rules in the root locale (the same whatever the user's locale):
// "ÉCLAIR" gives "éclair". (On ICU, as are caseFolded, upperFirst and repairedUTF8: TextICU.cpp.)
std::string lowerCased(std::string_view text);

// The code points of `text` lower-cased by the same rules, an ill-formed UTF-8 sequence as
// U+FFFD: two texts that are the same but for case give the same code points.
std::u32string caseFolded(std::string_view text);

// `text` with its first code point upper-cased by Unicode's rules in the root locale: "éclair"
// gives "Éclair".
std::string upperFirst(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, as ICU replaces them.
std::string repairedUTF8(std::string_view text);

// Whether two texts are the same but for case, by the same rules.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Of `candidates`, the one fewest single-character edits away from `text` (compared in lower
// case, by code points); the first of equals; nothing when there are no candidates.
std::optional<std::string> closest(std::string_view text,
                                   const std::vector<std::string>& candidates);

// `text` as it may reach a terminal: every control character (C0, DEL, C1) and every byte of
// an invalid UTF-8 sequence shown as U+FFFD, so that stored and outside texts cannot move the
// cursor, clear the screen or retitle the window when printed.
std::string printable(std::string_view text);
// Whether `text` is printable's text already.
bool isPrintable(std::string_view text);

// `text` with "&", "<" and ">" as entities, for the markup of notification bodies and panels
// (Pango's, which waybar and the notification services read).
std::string markupEscaped(std::string_view text);

// Strict text-to-number: the whole text must be a decimal number literal (an optional sign,
// digits with an optional fraction, an optional exponent), no blanks, finite.
std::optional<double> numberFromText(std::string_view text);

// The fewest single-character insertions, deletions and replacements that turn `a` into `b`.
size_t editDistance(const std::u32string& a, const std::u32string& b);

// Calls `visit` with each non-empty line of `text` (split at line feeds), from the last to the
// first, until it answers false.
template <class Visit>
void forEachLineBackwards(std::string_view text, Visit&& visit) {
  size_t end = text.size();
  while (end > 0) {
    size_t feed = text.rfind('\n', end - 1);
    size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    if (start < end && !visit(text.substr(start, end - start))) return;
    if (feed == std::string_view::npos) return;
    end = feed;
  }
}

}  // namespace tidemark::Text
