// A Codex rollout's tail as the quota reader sees it: the backward scan for each limit's latest
// rate-limit report never crashes, and its windows, credits and plan fit the snapshot document:
// at most the account's two windows unscoped, a model's own windows scoped.
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/readers/CodexReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  Reading reading = CodexReader::readingFromTranscript(
      std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzing::requireWritable(reading, Agent::codex);
  fuzzing::require(!reading.identity.email && !reading.written);
  size_t account = 0;
  for (const UsageLimit& limit : reading.limits)
    if (!limit.isScoped()) {
      ++account;
      fuzzing::require(!limit.fullName);
    }
  fuzzing::require(account <= 2);
  if (reading.credits)
    fuzzing::require(reading.credits->isUnlimited || *reading.credits->balance > 0);
  return 0;
}
