// Outside timestamps: parsing never crashes, and a parsed date that the document can hold
// formats and parses back to the same whole second.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/support/ISODate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  auto date = ISODate::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!date || !ISODate::canFormat(*date)) return 0;
  auto again = ISODate::parse(ISODate::format(*date));
  if (!again || secondsSince1970(*again) != std::floor(secondsSince1970(*date))) std::abort();
  return 0;
}
