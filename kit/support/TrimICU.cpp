#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "kit/support/Trim.hpp"

namespace tidemark::Trim {

namespace {

template <class Drop>
std::string trimmed(std::string_view text, Drop drop) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = 0, end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (c < 0 || !drop(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (c < 0 || !drop(c)) break;
    end = previous;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace

std::string whitespaceAndLineBreaks(std::string_view text) {
  return trimmed(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string blanks(std::string_view text) {
  return trimmed(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

}  // namespace tidemark::Trim
