// A Codex rollout's tail as the quota reader sees it: the backward scan for the latest
// rate-limit report never crashes, and its windows, credits and plan fit the snapshot document.
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/readers/CodexReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  Reading reading = CodexReader::readingFromTranscript(
      std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzing::requireWritable(reading, Agent::codex);
  fuzzing::require(reading.limits.size() <= 2 && !reading.identity.email && !reading.written);
  if (reading.credits)
    fuzzing::require(reading.credits->isUnlimited || *reading.credits->balance > 0);
  return 0;
}
