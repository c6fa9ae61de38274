// What `tidemark statusline` recorded (claude-statusline.json), read by every reading of Claude:
// decoding never crashes, a record that reads writes back to the same record, and taking one
// more input keeps at most the record's number of sessions, the input's first.
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using namespace tidemark::ClaudeStatusLine;
  auto record = Record::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  fuzzing::requireRoundTrip(
      *record, [](const Record& r) { return r.encode(); }, Record::decode);
  Input input{.sessionId = "s", .contextWindowSize = 200000};
  Record next = Record::updated(*record, input, dateFromSeconds(1'766'300'000));
  fuzzing::require(next.sessions.size() <= Record::keptSessions);
  const Session* taken = next.session("s");
  fuzzing::require(taken && taken->contextWindowSize == 200000);
  return 0;
}
