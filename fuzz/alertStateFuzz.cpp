// What the daemon notified (the "notified" value of daemon.json), read at every start: decoding
// never crashes, and a state that reads writes back to the same state.
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "kit/companion/AlertStateJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  auto state = AlertStateJson::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  fuzzing::requireRoundTrip(
      *state, [](const AlertState& s) { return AlertStateJson::encode(s); },
      [](std::string_view text) { return AlertStateJson::decode(text); });
  return 0;
}
