// One line of a Claude Code transcript, read for the backward scan of its tail: the fields the
// scan looks at, as views into the parser's buffer, so that a line costs its parse and nothing
// is copied but what the scan keeps. Every line the daemon's pass scans goes through here, and
// an assistant line carries the whole text said (often kilobytes), which the general decoding
// (Lenient::decode into strings) would copy on every line.
//
// It reads the line by Lenient's rules exactly (a missing key and null are absent; a value of
// the wrong kind fails the line, through the message record that holds it too; a content block
// that does not decode is left out; integers are JSON integers within 64 signed bits; the stand-in
// of a number beyond the doubles is no text; a byte-order mark is skipped), so what the scan
// finds is what decoding it into records would give.
//
// Thread-safe: each call uses the thread's parser lease (Lenient::withDocument).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tidemark::ClaudeReader {

// The fields of a transcript line the scan looks at; the views live only during the call that
// gives them (transcriptLine).
struct TranscriptLineView {
  std::optional<std::string_view> type, effort, gitBranch;
  std::optional<std::string_view> rowSource;    // "harness": written by Claude Code, not said
  std::optional<std::string_view> customTitle;  // of a "custom-title" line: the user's /rename
  std::optional<std::string_view> aiTitle;      // of an "ai-title" line: the model's title
  bool hasMessage = false;
  std::optional<std::string_view> model;  // the message's
  bool hasUsage = false;                  // the message has a usage record
  std::optional<std::int64_t> inputTokens, cacheReadInputTokens, cacheCreationInputTokens;
  // The message's latest content block of type "text" whose text is neither empty nor one of
  // Claude Code's own notes (isAgentMarker); absent without content.
  std::optional<std::string_view> latestText;
};

// Claude Code's own notes in the conversation, written as if the user had said them; older
// releases mark them in no other way.
bool isAgentMarker(std::string_view text);

namespace detail {
// Calls `call(use, line)` with the fields of the transcript line `raw`; false when it fails.
bool transcriptLine(std::string_view raw, void (*call)(void*, const TranscriptLineView&),
                    void* use);
}  // namespace detail

// Calls `use(line)` with the fields of the transcript line `raw`; false, without a call, when
// `raw` is no JSON object or a field the scan reads has the wrong kind.
template <class Use>
bool transcriptLine(std::string_view raw, Use&& use) {
  using Called = std::remove_reference_t<Use>;
  return detail::transcriptLine(
      raw,
      [](void* called, const TranscriptLineView& line) {
        std::invoke(*static_cast<Called*>(called), line);
      },
      const_cast<void*>(static_cast<const void*>(&use)));
}

}  // namespace tidemark::ClaudeReader
