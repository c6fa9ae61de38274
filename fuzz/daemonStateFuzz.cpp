// The daemon's own state (daemon.json), read at every start: a damaged file is a fresh start and
// never a crash, every plan's wait is one the schedule can use, and whatever is read writes back
// to the same state.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"
#include "kit/companion/DaemonState.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  DaemonState state =
      DaemonState::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzing::require(!state.notified.empty());
  fuzzing::requireRoundTrip(
      state, [](const DaemonState& s) { return s.encode(); },
      [](std::string_view text) { return DaemonState::decode(text); });
  return 0;
}
