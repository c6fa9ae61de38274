#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/readers/ClaudeTranscriptLine.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::ClaudeReader {
namespace {

using Lenient::Fields;

// The same line decoded into records by Lenient's general rules: what the views must agree
// with, field for field.
struct Block {
  std::optional<std::string> type, text;
};
struct Usage {
  std::optional<std::int64_t> input, cacheRead, cacheCreation;
};
struct Message {
  std::optional<std::string> model;
  std::optional<Usage> usage;
  std::optional<std::vector<Block>> content;
};
struct Line {
  std::optional<std::string> type, effort, gitBranch, rowSource, customTitle, aiTitle;
  std::optional<Message> message;
};

Line decodedLine(Fields& o) {
  auto usage = [](Fields& u) -> Usage {
    return {u.integer("input_tokens"), u.integer("cache_read_input_tokens"),
            u.integer("cache_creation_input_tokens")};
  };
  auto block = [](Fields& b) -> Block { return {b.text("type"), b.text("text")}; };
  auto message = [&](Fields& m) -> Message {
    return {m.text("model"), m.record("usage", usage), m.failableList("content", block)};
  };
  return {.type = o.text("type"),
          .effort = o.text("effort"),
          .gitBranch = o.text("gitBranch"),
          .rowSource = o.text("rowSource"),
          .customTitle = o.text("customTitle"),
          .aiTitle = o.text("aiTitle"),
          .message = o.record("message", message)};
}

// The fields as text, "-" for absent, for one comparison per line.
std::string shown(const std::optional<std::string_view>& v) {
  return v ? "'" + std::string(*v) + "'" : "-";
}
std::string shown(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : "-";
}

std::string ofRecords(std::string_view raw) {
  std::optional<Line> line = Lenient::decode(raw, decodedLine);
  if (!line) return "fails";
  auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  std::optional<std::string_view> latest;
  const std::optional<Message>& m = line->message;
  if (m && m->content)
    for (const Block& b : *m->content)
      if (b.type == "text" && b.text && !b.text->empty() && !isAgentMarker(*b.text))
        latest = *b.text;
  std::optional<Usage> u = m ? m->usage : std::nullopt;
  return shown(view(line->type)) + shown(view(line->effort)) + shown(view(line->gitBranch)) +
         shown(view(line->rowSource)) + shown(view(line->customTitle)) +
         shown(view(line->aiTitle)) + (m ? "M" : "") + shown(m ? view(m->model) : std::nullopt) +
         (u ? "U" + shown(u->input) + shown(u->cacheRead) + shown(u->cacheCreation) : "") +
         shown(latest);
}

std::string ofViews(std::string_view raw) {
  std::string out = "fails";
  transcriptLine(raw, [&](const TranscriptLineView& l) {
    out = shown(l.type) + shown(l.effort) + shown(l.gitBranch) + shown(l.rowSource) +
          shown(l.customTitle) + shown(l.aiTitle) + (l.hasMessage ? "M" : "") + shown(l.model) +
          (l.hasUsage ? "U" + shown(l.inputTokens) + shown(l.cacheReadInputTokens) +
                            shown(l.cacheCreationInputTokens)
                      : "") +
          shown(l.latestText);
  });
  return out;
}

TEST(ClaudeTranscriptLine, ReadsAsTheRecordsOfTheGeneralRules) {
  const std::vector<std::string> lines = {
      // Claude Code's shapes.
      R"({"type":"assistant","effort":"high","gitBranch":"main","message":{"model":"claude-opus-4-1","content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":12,"cache_creation_input_tokens":3100,"cache_read_input_tokens":151000}}})",
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"x"},{"type":"text","text":"first"},{"type":"text","text":"second"},{"type":"text","text":""}]}})",
      R"({"type":"user","message":{"content":[{"type":"text","text":"said"},{"type":"text","text":"[Request interrupted by user]"}]}})",
      R"({"type":"custom-title","customTitle":"Mine","sessionId":"s"})",
      R"({"type":"ai-title","aiTitle":"The model's"})",
      R"({"type":"user","rowSource":"harness","message":{"content":[{"type":"text","text":"x"}]}})",
      "\xEF\xBB\xBF"
      R"({"type":"user","gitBranch":"HEAD"})",
      // Escapes are the text they stand for.
      R"({"type":"user","message":{"content":[{"type":"text","text":"a\n\"b\" \u00e9"}]}})",
      // Absent: missing or null.
      R"({"type":null,"message":null,"effort":null})",
      R"({"message":{"model":null,"usage":null,"content":null}})",
      R"({"message":{"usage":{}}})",
      // A wrong kind fails the line, through the message and its usage too.
      R"({"type":1})",
      R"({"gitBranch":true,"type":"user"})",
      R"({"aiTitle":{},"type":"ai-title"})",
      R"({"message":"plain text"})",
      R"({"message":{"content":"plain text"}})",
      R"({"message":{"model":4}})",
      R"({"message":{"usage":[]}})",
      R"({"message":{"usage":{"input_tokens":"12"}}})",
      R"({"message":{"usage":{"input_tokens":1.5}}})",
      R"({"message":{"usage":{"input_tokens":18446744073709551615}}})",
      R"({"message":{"usage":{"input_tokens":123456789012345678901234567890}}})",
      R"({"message":{"usage":{"input_tokens":-9223372036854775808}}})",
      R"({"effort":1e999})",
      R"({"message":{"usage":{"cache_read_input_tokens":1e999}}})",
      // A block that does not decode is left out, the rest kept.
      R"({"type":"user","message":{"content":[{"type":"text","text":"kept"},null,7,"s",{"type":"text","text":3},{"type":["text"],"text":"x"}]}})",
      R"({"type":"user","message":{"content":[{"text":"no type"},{"type":"text"}]}})",
      // Unknown keys are ignored; a repeated key reads its first value.
      R"({"type":"user","extra":{"deep":[1,2,{"x":null}]},"type":"assistant"})",
      // No record at all.
      R"([])",
      R"("text")",
      R"(null)",
      R"({"type":"user")",
      "{\"type\":\"\xC3\"}",
      "",
  };
  for (const std::string& line : lines) EXPECT_EQ(ofViews(line), ofRecords(line)) << line;
}

}  // namespace
}  // namespace tidemark::ClaudeReader
