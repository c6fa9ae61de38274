// A Claude Code transcript's tail: the backward scan never crashes, and what it finds keeps
// its promises (tokens counted, a percent of at most 100, one line said).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/readers/ClaudeConversations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  auto use = ClaudeReader::contextUseFromTranscript(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!use) return 0;
  if (use->tokens == 0) std::abort();
  if (use->percent && !(*use->percent <= 100)) std::abort();
  if (use->lastSaid && use->lastSaid->find_first_of("\n\t\r") != std::string::npos) std::abort();
  return 0;
}
