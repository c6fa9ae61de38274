// The live widget's socket messages: the words a later `run` hands the running widget, and the
// answer it gets back. Only a process of the same user is heard, but it may be any program of
// that user's. Reading either never crashes, and what reads writes back to the same words or
// answer: the words to the input up to its last NUL, the answer to the input itself.
#include <cstdint>
#include <string_view>

#include "apps/tidemark-widget/live/SingleInstance.hpp"
#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using tidemark::cli::SingleInstance;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto words = SingleInstance::decodeWords(bytes);
  fuzzing::require(SingleInstance::encodeWords(words) ==
                   bytes.substr(0, bytes.find_last_of('\0') + 1));
  fuzzing::requireRoundTrip(words, SingleInstance::encodeWords, SingleInstance::decodeWords);
  auto answer = SingleInstance::decodeAnswer(bytes);
  if (!answer) return 0;
  fuzzing::require(answer->status >= 0 && answer->status <= 9);
  fuzzing::require(SingleInstance::encodeAnswer(*answer) == bytes);
  return 0;
}
