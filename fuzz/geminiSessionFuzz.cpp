// A Gemini CLI session file as the conversation finder sees it, its start and its end: the
// session state never crashes, and what it finds keeps its promises (a context share of at most
// 100 with its tokens, a one-line name).
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/readers/GeminiConversations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = GeminiReader::SessionState::fromText(text, text);
  if (state.contextPercent)
    require(state.contextTokens && *state.contextPercent >= 0 && *state.contextPercent <= 100);
  if (state.name) require(fuzzing::isOneLine(*state.name));
  return 0;
}
