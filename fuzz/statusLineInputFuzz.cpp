// The document Claude Code hands its status-line command on standard input, and the record
// `tidemark statusline` makes of it: decoding never crashes, the windows and the context share
// fit the snapshot document, and the record taking the input writes back to the same record.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.hpp"
#include "fuzz/Writable.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using namespace tidemark::ClaudeStatusLine;
  auto input = decodeInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  fuzzing::require(input->windows.size() <= 2);
  Reading reading;
  reading.limits = input->windows;
  fuzzing::requireWritable(reading, Agent::claude);
  for (const UsageLimit& w : input->windows)
    fuzzing::require(w.percentUsed >= 0 && w.percentUsed <= 100);
  if (input->contextPercent)
    fuzzing::require(*input->contextPercent >= 0 && *input->contextPercent <= 100);
  if (input->contextWindowSize)
    fuzzing::require(std::isfinite(*input->contextWindowSize) && *input->contextWindowSize > 0);
  Record record = Record::updated(std::nullopt, *input, dateFromSeconds(1'766'300'000));
  fuzzing::require(record.sessions.size() <= 1);
  fuzzing::require(record.encode().has_value());
  fuzzing::requireRoundTrip(
      record, [](const Record& r) { return r.encode(); }, Record::decode);
  return 0;
}
