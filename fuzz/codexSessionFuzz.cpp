// A Codex rollout's tail as the conversation finder sees it: the session state never crashes,
// and what it finds keeps its promises (a context share of at most 100, one line said).
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/readers/CodexConversations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  auto state = CodexReader::SessionState::fromTranscript(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (state.contextPercent) require(state.contextTokens && *state.contextPercent <= 100);
  // Only markdown (a code block, a bare bullet) leaves an empty line said.
  if (state.lastSaid) require(fuzzing::isOneLine(*state.lastSaid));
  return 0;
}
