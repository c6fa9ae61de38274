// Raw plan identifiers from agents' files and accounts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/models/Reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto name =
      tidemark::Reading::planName(std::string_view(reinterpret_cast<const char*>(data), size));
  // Underscores separate words; none survives into a display name.
  if (name && name->find('_') != std::string::npos) std::abort();
  return 0;
}
