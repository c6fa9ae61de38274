// The texts that need no locale data. The clock's forms and money's currency code, which rest on
// ICU, are in FormatICU.cpp, so that a program can show these without loading ICU.
#include "kit/models/Format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tidemark::Format {

namespace {

// Truncation toward zero that is defined for every double.
int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

std::string compact(int64_t n) {
  char buffer[32];
  if (n >= 1000000) {
    std::snprintf(buffer, sizeof buffer, "%.1fM", static_cast<double>(n) / 1000000);
    return buffer;
  }
  if (n >= 1000) return std::to_string(n / 1000) + "K";
  return std::to_string(n);
}

std::string shortDuration(double seconds, bool coarse) {
  int64_t s = std::max<int64_t>(truncated(seconds), 0);
  int64_t d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
  if (s >= 86400)
    return h == 0 || coarse ? std::to_string(d) + "d"
                            : std::to_string(d) + "d " + std::to_string(h) + "h";
  if (s >= 3600)
    return m == 0 || coarse ? std::to_string(h) + "h"
                            : std::to_string(h) + "h " + std::to_string(m) + "m";
  return std::to_string(m == 0 ? 1 : m) + "m";
}

std::string percent(double value) {
  return std::to_string(truncated(std::round(value))) + "%";
}

}  // namespace tidemark::Format
