// The round trip shared by the fuzz targets of our own documents: whatever decodes must write a
// text that reads back, and the value read must write the very same text again.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tidemark::fuzzing {

// What an encoder or a decoder gives, optional or not, as an optional.
namespace detail {
inline std::optional<std::string> text(std::optional<std::string> t) {
  return t;
}
inline std::optional<std::string> text(std::string t) {
  return t;
}
template <class Value>
std::optional<Value> value(std::optional<Value> v) {
  return v;
}
template <class Value>
std::optional<Value> value(Value v) {
  return v;
}
}  // namespace detail

// `first`, decoded from the fuzzer's input, written by `encode` and read by `decode` (each may
// give an optional or the value itself). The first reading may hold what the written form has no
// room for (a fraction of a second, a date outside the years 0-9999), so the fixed point is the
// second reading: it writes the text it came from and reads back equal. A value the form cannot
// hold at all (encode gives none) ends the check.
template <class Value, class Encode, class Decode>
void requireRoundTrip(const Value& first, Encode encode, Decode decode) {
  std::optional<std::string> encoded = detail::text(encode(first));
  if (!encoded) return;
  std::optional<Value> second = detail::value<Value>(decode(*encoded));
  if (!second) std::abort();
  std::optional<std::string> again = detail::text(encode(*second));
  if (again != encoded) std::abort();
  if (detail::value<Value>(decode(*again)) != second) std::abort();
}

}  // namespace tidemark::fuzzing
