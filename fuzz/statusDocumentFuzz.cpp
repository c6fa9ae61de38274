// The daemon's status document (status.json), read by the panels, the tray and `tidemark status
// --cached`: decoding never crashes, and a document that reads writes back to the same document.
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "kit/status/StatusDocument.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  auto document =
      StatusDocument::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  fuzzing::requireRoundTrip(
      *document, [](const StatusDocument& d) { return d.encode(); }, StatusDocument::decode);
  return 0;
}
