#include "kit/support/PausePoint.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tidemark::PausePoint {

#ifdef TIDEMARK_PAUSE_POINTS
void reach(std::string_view name) {
  const char* setting = std::getenv("TIDEMARK_PAUSE_AT");
  if (setting == nullptr) return;
  std::string_view rest = setting;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != name) continue;
    long milliseconds = 0;
    std::string_view digits = entry.substr(colon + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
}
#else
void reach(std::string_view) {}
#endif

}  // namespace tidemark::PausePoint
