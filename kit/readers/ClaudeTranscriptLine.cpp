#include "kit/readers/ClaudeTranscriptLine.hpp"

#include "kit/support/Lenient.hpp"

namespace tidemark::ClaudeReader {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// The value under `key`, absent when missing or null (Lenient::Fields::raw).
std::optional<element> present(object o, std::string_view key) {
  element value;
  if (o.at_key(key).get(value) != simdjson::SUCCESS || value.is_null()) return std::nullopt;
  return value;
}

// Reads a text under `key` into `out`; false when it is there but no text.
bool text(object o, std::string_view key, std::optional<std::string_view>& out) {
  std::optional<element> value = present(o, key);
  if (!value) return true;
  std::string_view got;
  if (value->get_string().get(got) != simdjson::SUCCESS || got == Lenient::detail::outOfRangeNumber)
    return false;
  out = got;
  return true;
}

// Reads an integer under `key` into `out`; false when it is there but no 64-bit integer.
bool integer(object o, std::string_view key, std::optional<std::int64_t>& out) {
  std::optional<element> value = present(o, key);
  if (!value) return true;
  std::int64_t got;
  if (!value->is_int64() || value->get_int64().get(got) != simdjson::SUCCESS) return false;
  out = got;
  return true;
}

bool usage(element value, TranscriptLineView& line) {
  object o;
  if (value.get_object().get(o) != simdjson::SUCCESS) return false;
  line.hasUsage = true;
  return integer(o, "input_tokens", line.inputTokens) &&
         integer(o, "cache_read_input_tokens", line.cacheReadInputTokens) &&
         integer(o, "cache_creation_input_tokens", line.cacheCreationInputTokens);
}

// The latest text of a content list whose blocks are each read on their own: one that is no
// record or has a field of the wrong kind is left out.
bool content(element value, TranscriptLineView& line) {
  simdjson::dom::array blocks;
  if (value.get_array().get(blocks) != simdjson::SUCCESS) return false;
  for (element block : blocks) {
    object o;
    if (block.get_object().get(o) != simdjson::SUCCESS) continue;
    std::optional<std::string_view> type, said;
    if (!text(o, "type", type) || !text(o, "text", said)) continue;
    if (type == "text" && said && !said->empty() && !isAgentMarker(*said)) line.latestText = said;
  }
  return true;
}

bool message(element value, TranscriptLineView& line) {
  object o;
  if (value.get_object().get(o) != simdjson::SUCCESS) return false;
  line.hasMessage = true;
  if (!text(o, "model", line.model)) return false;
  std::optional<element> given = present(o, "usage");
  if (given && !usage(*given, line)) return false;
  given = present(o, "content");
  return !given || content(*given, line);
}

}  // namespace

bool isAgentMarker(std::string_view text) {
  return text.starts_with("[Request interrupted by user") && text.ends_with("]");
}

namespace {

// The fields of the parsed line `root`; false when the line fails to decode.
bool readTranscriptLine(element root, TranscriptLineView& line) {
  object o;
  if (root.get_object().get(o) != simdjson::SUCCESS) return false;
  if (!text(o, "type", line.type)) return false;
  std::optional<element> given = present(o, "message");
  if (given && !message(*given, line)) return false;
  return text(o, "effort", line.effort) && text(o, "gitBranch", line.gitBranch) &&
         text(o, "rowSource", line.rowSource) && text(o, "customTitle", line.customTitle) &&
         text(o, "aiTitle", line.aiTitle);
}

}  // namespace

bool detail::transcriptLine(std::string_view raw, void (*call)(void*, const TranscriptLineView&),
                            void* use) {
  std::optional<bool> read = Lenient::withDocument(raw, [&](element root) {
    TranscriptLineView line;
    if (!readTranscriptLine(root, line)) return false;
    call(use, line);
    return true;
  });
  return read.value_or(false);
}

}  // namespace tidemark::ClaudeReader
