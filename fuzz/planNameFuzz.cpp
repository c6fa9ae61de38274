// Raw plan identifiers from agents' files and accounts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/models/Reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto name =
      tidemark::Reading::planName(std::string_view(reinterpret_cast<const char*>(data), size));
  // The separators never survive into a display name.
  if (name && name->find_first_of("_-") != std::string::npos) std::abort();
  return 0;
}
