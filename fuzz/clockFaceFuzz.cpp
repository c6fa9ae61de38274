// The clock face kept on disk for the lean front (every panel's start reads it): a damaged or
// stale document is no face and never a crash, a face that reads writes back to the same face,
// and its texts of any moment come out of its tables.
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"
#include "kit/models/ClockFace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  static constexpr std::string_view key = "LC_ALL unset\nLC_MESSAGES unset\nLANG=de_DE.UTF-8\n";
  auto face = ClockFace::decoded(std::string_view(reinterpret_cast<const char*>(data), size), key);
  if (!face) return 0;
  fuzzing::requireRoundTrip(
      *face, [](const ClockFace& f) { return f.encoded(key); },
      [](std::string_view document) { return ClockFace::decoded(document, key); });
  const Date now = dateFromSeconds(1'766'300'000);
  for (double ahead : {0.0, 3600.0, 3 * 86400.0, 40 * 86400.0, -400 * 86400.0, 1e12}) {
    (void)face->clock(now + Seconds(ahead), now);
    (void)face->moment(now + Seconds(ahead), now);
  }
  return 0;
}
