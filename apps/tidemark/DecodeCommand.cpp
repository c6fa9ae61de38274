// tidemark decode KIND FILE: one outside document, and what the kit makes of it, as JSON.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "apps/cli/Options.hpp"
#include "apps/tidemark/Commands.hpp"
#include "kit/accounts/AccountUsage.hpp"
#include "kit/accounts/GeminiUsage.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/GeminiConversations.hpp"
#include "kit/status/GoogleCloudStatus.hpp"
#include "kit/status/ServiceStatusJson.hpp"
#include "kit/status/StatusPage.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"

namespace tidemark::cli {

namespace {

// What every kind of document is decoded with.
struct DecodeInput {
  std::string file;   // the document's path, for messages
  std::string bytes;  // the document
  std::optional<Agent> agent;
  Date now;
};

// Prints the JSON of what the document gives, or explains and gives the failure status.
using Decoder = int (*)(const DecodeInput&);

struct Kind {
  std::string_view name;
  bool needsAgent;
  Decoder decode;
};

// The agent's own kind of feed: a status page summary, or Google's incident list.
int decodeStatus(const DecodeInput& in) {
  const AgentInfo& agent = info(*in.agent);
  bool google = agent.statusFeedKind == StatusFeed::googleCloud;
  auto status = google ? GoogleCloudStatus::summary(in.bytes, agent.statusComponents, in.now)
                       : StatusPage::summary(in.bytes, agent.statusComponents, in.now);
  if (!status)
    return fail("tidemark decode: " + printable(in.file) + " is not " +
                (google ? "Google's status feed" : "a status page summary"));
  std::cout << ServiceStatusJson::encode(*status) << "\n";
  return ok;
}

// A reading's limits and credits, and its identity when it has one, in the snapshot
// document's record forms.
int printReading(const Reading& reading) {
  JsonWriter w;
  w.beginObject().key("limits").beginArray();
  for (const UsageLimit& limit : reading.limits) SnapshotJson::write(w, limit);
  w.endArray();
  if (reading.credits) SnapshotJson::write(w.key("credits"), *reading.credits);
  if (!reading.identity.isEmpty()) SnapshotJson::write(w.key("identity"), reading.identity);
  w.endObject();
  std::cout << w.text() << "\n";
  return ok;
}

// The reading's limits and credits, in the snapshot document's form.
int decodeClaudeUsage(const DecodeInput& in) {
  if (!ClaudeReader::decodeUsageFile(in.bytes))
    return fail("tidemark decode: " + printable(in.file) + " is not a Claude Code usage document");
  Reading reading = ClaudeReader::reading(in.bytes);
  return printReading(reading);
}

// The context use of the transcript's tail, read as the conversations reader reads it.
int decodeClaudeTranscript(const DecodeInput& in) {
  std::optional<ClaudeReader::ContextUse> use = ClaudeReader::contextUseOfTranscript(in.file);
  if (!use) {
    bool text = FileTail::read(in.file, ClaudeReader::transcriptTailBytes).has_value();
    return fail("tidemark decode: no usage in the last 4 MiB of " + printable(in.file) +
                (text ? "" : " (not UTF-8 text)"));
  }
  JsonWriter w;
  w.beginObject();
  if (use->percent) w.key("percent").number(*use->percent);
  w.key("tokens").integer(use->tokens);
  for (auto [key, value] : {std::pair{"model", &use->model},
                            {"effort", &use->effort},
                            {"branch", &use->branch},
                            {"lastSaid", &use->lastSaid},
                            {"customTitle", &use->customTitle},
                            {"aiTitle", &use->aiTitle}})
    if (*value) w.key(key).string(**value);
  w.endObject();
  std::cout << w.text() << "\n";
  return ok;
}

// An account's usage answer as the fetch reads it; one that gives nothing is what the fetch
// calls an unexpected answer.
int decodeAccountUsage(const DecodeInput& in, Reading (*read)(std::string_view),
                       const std::string& what) {
  Reading reading = read(in.bytes);
  if (reading.isEmpty())
    return fail("tidemark decode: " + printable(in.file) + " is not a " + what +
                " usage answer, or says nothing");
  return printReading(reading);
}

int decodeCodexUsage(const DecodeInput& in) {
  return decodeAccountUsage(
      in, [](std::string_view bytes) { return AccountUsage::codexReading(bytes); }, "Codex");
}

int decodeCursorUsage(const DecodeInput& in) {
  return decodeAccountUsage(in, AccountUsage::cursorReading, "Cursor");
}

int decodeGeminiQuota(const DecodeInput& in) {
  return decodeAccountUsage(
      in,
      [](std::string_view bytes) { return Reading{.limits = AccountUsage::geminiWindows(bytes)}; },
      "Gemini quota");
}

// A Gemini CLI session file's state, as the conversations reader reads its start and its end.
int decodeGeminiSession(const DecodeInput& in) {
  std::string_view text = in.bytes;
  std::string_view head = text.substr(0, GeminiReader::sessionHeadBytes);
  std::optional<std::string> tail = FileTail::read(in.file, GeminiReader::sessionTailBytes);
  if (!tail) return fail("tidemark decode: " + printable(in.file) + " is not UTF-8 text");
  GeminiReader::SessionState state = GeminiReader::SessionState::fromText(head, *tail);
  JsonWriter w;
  w.beginObject();
  w.key("isBusy").boolean(state.isBusy);
  for (auto [key, value] :
       {std::pair{"id", &state.id}, {"name", &state.name}, {"model", &state.model}})
    if (*value) w.key(key).string(**value);
  if (state.contextPercent) w.key("contextPercent").number(*state.contextPercent);
  if (state.contextTokens) w.key("contextTokens").integer(*state.contextTokens);
  if (state.lastActivity) w.key("lastActivity").string(ISODate::format(*state.lastActivity));
  w.endObject();
  std::cout << w.text() << "\n";
  return ok;
}

// Why a rollout's tail could not be read.
int unreadableRollout(const std::string& file) {
  bool compressed = file.ends_with(CodexReader::compressedRolloutSuffix);
  return fail("tidemark decode: " + printable(file) + " is not " +
              (compressed ? "zstd-compressed UTF-8 text" : "UTF-8 text"));
}

// The latest rate limits of the rollout's last 512 KiB (of its text, for a compressed one), as
// the reader reads them: limits, credits and plan.
int decodeCodexRollout(const DecodeInput& in) {
  std::optional<std::string> tail =
      CodexReader::rolloutTail(in.file, CodexReader::rateLimitTailBytes);
  if (!tail) return unreadableRollout(in.file);
  return printReading(CodexReader::readingFromTranscript(*tail));
}

// The session state of the rollout's last 256 KiB, as the conversations reader reads it.
int decodeCodexSession(const DecodeInput& in) {
  std::optional<std::string> tail =
      CodexReader::rolloutTail(in.file, CodexReader::sessionTailBytes);
  if (!tail) return unreadableRollout(in.file);
  CodexReader::SessionState state = CodexReader::SessionState::fromTranscript(*tail);
  JsonWriter w;
  w.beginObject();
  w.key("isBusy").boolean(state.isBusy);
  for (auto [key, value] :
       {std::pair{"lastSaid", &state.lastSaid}, {"model", &state.model}, {"effort", &state.effort}})
    if (*value) w.key(key).string(**value);
  if (state.contextPercent) w.key("contextPercent").number(*state.contextPercent);
  if (state.contextTokens) w.key("contextTokens").integer(*state.contextTokens);
  w.endObject();
  std::cout << w.text() << "\n";
  return ok;
}

// The kinds of outside documents, one row each.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"status", true, decodeStatus},
      {"claude-usage", false, decodeClaudeUsage},
      {"claude-transcript", false, decodeClaudeTranscript},
      {"codex-usage", false, decodeCodexUsage},
      {"cursor-usage", false, decodeCursorUsage},
      {"codex-rollout", false, decodeCodexRollout},
      {"codex-session", false, decodeCodexSession},
      {"gemini-quota", false, decodeGeminiQuota},
      {"gemini-session", false, decodeGeminiSession},
  };
  return table;
}

std::string kindNames() {
  std::string names;
  for (const Kind& k : kinds()) {
    if (!names.empty()) names += '|';
    names += k.name;
  }
  return names;
}

// The raw values of the catalogue, the values --agent takes.
std::vector<std::string> agentChoices() {
  std::vector<std::string> choices;
  for (Agent agent : allAgents) choices.emplace_back(rawValue(agent));
  return choices;
}

int run(const Args& args) {
  const std::string& kindName = args.positional()[0];
  const std::string& file = args.positional()[1];
  const Kind* kind = nullptr;
  for (const Kind& k : kinds())
    if (k.name == kindName) kind = &k;
  if (kind == nullptr)
    return usageError("tidemark decode: unknown kind " + printable(kindName) + " (" + kindNames() +
                      ")");

  DecodeInput in{file, {}, std::nullopt, currentDate()};
  if (auto name = args.value("--agent")) {
    in.agent = agentFromRawValue(*name);
    if (!in.agent) return usageError("tidemark decode: unknown agent " + printable(*name));
  }
  if (kind->needsAgent && !in.agent)
    return usageError("tidemark decode " + kindName + ": needs --agent " + rawValueList("|", "|"));
  auto now = nowFrom(args, "tidemark decode");
  if (!now) return usage;
  in.now = *now;
  // Regular files only (a FIFO would block), and no larger than a stored document.
  auto bytes = FileTail::readWhole(file, FileTail::storedDocumentLimit);
  if (!bytes) return fail("tidemark decode: cannot read " + printable(file));
  in.bytes = std::move(*bytes);
  return kind->decode(in);
}

}  // namespace

const Command& decodeCommand() {
  static const Command command{
      "decode",
      "KIND FILE [--agent A] [--now DATE]",
      "Prints what the kit makes of one outside document, as JSON.\nKIND is one of:\n"
      "  status             a status page summary (api/v2/summary.json), or Google's feed\n"
      "                     (incidents.json) for gemini; needs --agent\n"
      "  claude-usage       Claude Code's usage cache (~/.claude/cache/usage.json) or the\n"
      "                     account's usage answer: the limits and credits it gives\n"
      "  claude-transcript  a Claude Code transcript (~/.claude/projects/*/*.jsonl): the\n"
      "                     context use of its last 256 KiB\n"
      "  codex-usage        the Codex account's usage answer (backend-api/wham/usage): its\n"
      "                     windows, credits and plan\n"
      "  cursor-usage       the Cursor account's usage answer (api/usage-summary): its\n"
      "                     windows or unlimited credits, and its plan\n"
      "  codex-rollout      a Codex rollout (~/.codex/sessions/…/*.jsonl, or *.jsonl.zst\n"
      "                     compressed): the rate limits, credits and plan of its last 512 KiB\n"
      "  codex-session      a Codex rollout: the session state of its last 256 KiB\n"
      "  gemini-quota       Gemini CLI's quota answer (v1internal:retrieveUserQuota): one\n"
      "                     window per model's bucket\n"
      "  gemini-session     a Gemini CLI session file (~/.gemini/tmp/*/chats/session-*.jsonl):\n"
      "                     its state, from its first and last 256 KiB",
      {{"--agent", "A", "the agent the document belongs to: " + rawValueList(", ", " or "),
        agentChoices()},
       nowOption()},
      run,
      2,
      2,
      {"status", "claude-usage", "claude-transcript", "codex-usage", "cursor-usage",
       "codex-rollout", "codex-session", "gemini-quota", "gemini-session"}};
  return command;
}

}  // namespace tidemark::cli
