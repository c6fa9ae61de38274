// Instants and durations as the whole kit uses them: seconds as 64-bit floats since 1970 (UTC).
#pragma once

#include <chrono>

namespace tidemark {

using Seconds = std::chrono::duration<double>;
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

// The instant `seconds` after 1970-01-01T00:00:00Z.
inline Date dateFromSeconds(double seconds) {
  return Date(Seconds(seconds));
}
// Seconds since 1970-01-01T00:00:00Z.
inline double secondsSince1970(Date date) {
  return date.time_since_epoch().count();
}
// The clock, for host code only: every rule of the kit takes `now` as a parameter.
inline Date currentDate() {
  return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

}  // namespace tidemark
