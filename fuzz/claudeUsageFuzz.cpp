// Claude Code's usage document (the cache and the account's answer): decoding never crashes,
// and every limit and credit it gives can be written into the snapshot document.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/readers/ClaudeReader.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/JsonWriter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Reading reading = ClaudeReader::reading(bytes);
  JsonWriter w;
  for (const UsageLimit& limit : reading.limits) {
    if (limit.agent != Agent::claude || limit.title.empty()) std::abort();
    SnapshotJson::write(w, limit);
  }
  if (reading.credits) {
    if (!reading.credits->balance || !(*reading.credits->balance > 0)) std::abort();
    SnapshotJson::write(w, *reading.credits);
  }
  if (w.failed() || !reading.identity.isEmpty() || reading.written) std::abort();
  return 0;
}
