// One-line prose and display names: never a crash, and the line is one trimmed line of valid
// UTF-8 with single blanks, no blank in front, the same line that running every rule on the
// whole text makes. The first byte picks the limit.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/support/Prose.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  if (size == 0) return 0;
  int64_t limit = static_cast<int8_t>(data[0]);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string line = Prose::oneLine(text, limit);
  if (line != Prose::oneLineByEveryRule(text, limit)) std::abort();
  if (!simdjson::validate_utf8(line.data(), line.size())) std::abort();
  if (line.find_first_of("\n\t\r") != std::string::npos || line.find("  ") != std::string::npos)
    std::abort();
  // Trimmed before the cut, so a cut line may end in a blank; it never starts with one.
  if (!line.empty() && line.front() == ' ') std::abort();
  if (limit <= 0 && !line.empty()) std::abort();
  if (line.size() > text.size() * 3 + 3) std::abort();
  Prose::limitName(text);
  Prose::modelName(text);
  return 0;
}
