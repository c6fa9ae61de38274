// One line of history.jsonl, read by the charts and the pace forecast: a damaged line is
// skipped and never a crash, and a point that reads writes back to one line of the same point.
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"
#include "kit/companion/History.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  auto point = History::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!point) return 0;
  if (auto line = History::encode(*point)) fuzzing::require(line->find('\n') == std::string::npos);
  fuzzing::requireRoundTrip(*point, History::encode, History::decode);
  return 0;
}
