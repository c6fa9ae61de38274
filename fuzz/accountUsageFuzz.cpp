// The Codex and Cursor accounts' answers: decoding never crashes, and every window and credit
// they give can be written into the snapshot document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/JsonWriter.hpp"

namespace {

void check(const tidemark::Reading& reading, tidemark::Agent agent) {
  using namespace tidemark;
  JsonWriter w;
  for (const UsageLimit& limit : reading.limits) {
    if (limit.agent != agent || limit.title.empty()) std::abort();
    if (limit.windowLength && !(*limit.windowLength > 0)) std::abort();
    SnapshotJson::write(w, limit);
  }
  if (reading.credits) SnapshotJson::write(w, *reading.credits);
  if (w.failed() || reading.identity.email || reading.identity.name || reading.written)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(AccountUsage::codexReading(bytes), Agent::codex);
  check(AccountUsage::cursorReading(bytes), Agent::cursor);
  return 0;
}
