// The display formats on arbitrary numbers: every double and count gives a text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/models/Format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  if (size < 16) return 0;
  double a, b;
  int64_t n;
  std::memcpy(&a, data, 8);
  std::memcpy(&b, data + 8, 8);
  std::memcpy(&n, data, 8);
  if (Format::shortDuration(a, data[0] & 1).empty() || Format::percent(a).empty() ||
      Format::compact(n).empty() || Format::money(a, "USD").empty())
    std::abort();
  Format::clock(dateFromSeconds(a), dateFromSeconds(b));
  return 0;
}
