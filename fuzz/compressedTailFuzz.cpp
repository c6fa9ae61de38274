// A compressed rollout ("rollout-….jsonl.zst") as the quota reader reads it: the streamed
// decompression never crashes, never gives more text than the limit, and gives UTF-8 only.
#include <simdjson.h>

#include <cstdint>

#include "fuzz/FuzzFiles.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/CodexReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  static const fuzzing::PrivateFolder folder;
  std::filesystem::path file = folder.path / "rollout-fuzz.jsonl.zst";
  fuzzing::writeInput(file, data, size);
  for (std::uint64_t limit : {0u, 64u, 4096u}) {
    std::optional<std::string> tail = CodexReader::rolloutTail(file, limit);
    if (!tail) continue;
    require(tail->size() <= limit);
    require(simdjson::validate_utf8(tail->data(), tail->size()));
    fuzzing::requireWritable(CodexReader::readingFromTranscript(*tail), Agent::codex);
  }
  return 0;
}
