// Short display text from outside prose and identifiers: markdown made into one plain line,
// and limit and model identifiers made into names.
// Defined on ICU, in the kit's ICU library (ProseICU.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidemark::Prose {

// Markdown stripped (code fences, inline code marks, links and images down to their labels,
// heading, quote and bullet marks, bold, italics, strike-through), every run of white space
// made one blank, trimmed, and cut to at most `limit` user-perceived characters (no ellipsis).
// A `limit` of 0 or below gives an empty text.
// Quick for long texts: a text whose start is plain ASCII is cut from its start alone, without
// ICU, and a rule that cannot match is not run.
std::string oneLine(std::string_view text, int64_t limit);

// The same line made by running every rule on the whole text, with ICU throughout: what
// oneLine's shortcuts are checked against.
std::string oneLineByEveryRule(std::string_view text, int64_t limit);

// The last "-"-separated part of a limit identifier when there are at least two parts and the
// last is longer than 2 characters ("codex-spark" → "spark"); else the identifier unchanged.
std::string limitName(std::string_view identifier);

// A model identifier as a display name: "claude-opus-4-1-20250805" → "Opus 4.1",
// "gpt-5-codex" → "Gpt 5". An identifier with nothing left after removing "claude-" is
// returned unchanged.
std::string modelName(std::string_view identifier);

}  // namespace tidemark::Prose
