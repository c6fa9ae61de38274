// Our own snapshot document, as the widget reads it from disk: decoding must never crash, and
// whatever decodes must encode and decode again to the same snapshot.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/store/SnapshotJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto snapshot =
      tidemark::SnapshotJson::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!snapshot) return 0;
  auto encoded = tidemark::SnapshotJson::encode(*snapshot);
  if (encoded.error) return 0;  // a number too large to be finite after reading is fine
  auto again = tidemark::SnapshotJson::decode(encoded.text);
  if (!again) std::abort();
  // Dates lose fractions of a second on the way, so compare the second round with the first.
  if (tidemark::SnapshotJson::encode(*again).text != encoded.text) std::abort();
  return 0;
}
