// tidemark decode KIND FILE: one outside document, and what the kit makes of it, as JSON.
#include <fstream>
#include <iostream>
#include <sstream>

#include "apps/tidemark/Commands.hpp"
#include "kit/status/ServiceStatusJson.hpp"
#include "kit/status/StatusPage.hpp"
#include "kit/support/ISODate.hpp"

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

int decodeStatus(const DecodeInput& in) {
  auto status = StatusPage::summary(in.bytes, info(*in.agent).statusComponents, in.now);
  if (!status) return fail("tidemark decode: " + in.file + " is not a status page summary");
  std::cout << ServiceStatusJson::encode(*status) << "\n";
  return ok;
}

// The kinds of outside documents, one row each.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"status", true, decodeStatus},
  };
  return table;
}

std::string kindNames() {
  std::string names;
  for (const Kind& k : kinds()) names += (names.empty() ? "" : "|") + std::string(k.name);
  return names;
}

int run(const Args& args) {
  const std::string& kindName = args.positional()[0];
  const std::string& file = args.positional()[1];
  const Kind* kind = nullptr;
  for (const Kind& k : kinds())
    if (k.name == kindName) kind = &k;
  if (kind == nullptr)
    return usageError("tidemark decode: unknown kind " + kindName + " (" + kindNames() + ")");

  DecodeInput in{file, {}, std::nullopt, currentDate()};
  if (auto name = args.value("--agent")) {
    in.agent = agentFromRawValue(*name);
    if (!in.agent) return usageError("tidemark decode: unknown agent " + *name);
  }
  if (kind->needsAgent && !in.agent)
    return usageError("tidemark decode " + kindName + ": needs --agent claude|codex|cursor");
  if (auto text = args.value("--now")) {
    auto now = ISODate::parse(*text);
    if (!now) return usageError("tidemark decode: --now needs an ISO 8601 date-time, not " + *text);
    in.now = *now;
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return fail("tidemark decode: cannot read " + file);
  std::stringstream bytes;
  bytes << stream.rdbuf();
  in.bytes = bytes.str();
  return kind->decode(in);
}

}  // namespace

const Command& decodeCommand() {
  static const Command command{
      "decode", "KIND FILE [--agent A] [--now DATE]",
      "Prints what the kit makes of one outside document, as JSON.\nKIND is one of:\n"
      "  status   a status page summary (api/v2/summary.json); needs --agent",
      {{"--agent", "A", "the agent the document belongs to: claude, codex or cursor"},
       {"--now", "DATE", "the present, as ISO 8601 (default: the clock)"}},
      run, 2, 2};
  return command;
}

}  // namespace tidemark::cli
