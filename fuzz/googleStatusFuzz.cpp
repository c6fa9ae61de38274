// Google's status feed as the status reader takes it: it never crashes, and a status it makes
// lists only watched components and an incident for each level above operational.
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/status/GoogleCloudStatus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  auto status = GoogleCloudStatus::summary(
      std::string_view(reinterpret_cast<const char*>(data), size), {"Gemini"}, Date{});
  if (!status) return 0;
  for (const StatusComponent& c : status->components) require(c.isWatched);
  require(status->level == StatusLevel::operational || !status->incidents.empty());
  return 0;
}
