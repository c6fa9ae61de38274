// The tidemark:// links the desktop's link handler hands `tidemark focus`, from any page or
// document: the reading never crashes, takes a link only in the one form it writes (the pid's
// link is the very link read), and refuses anything else with one short sentence.
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/desktop/FocusLink.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  std::string_view link(reinterpret_cast<const char*>(data), size);
  auto pid = FocusLink::pid(link);
  if (pid) {
    fuzzing::require(*pid >= 1 && *pid <= 4194304);
    fuzzing::require(FocusLink::to(*pid) == link);
  } else {
    const std::string& reason = pid.error();
    fuzzing::require(!reason.empty() && reason.back() != '.' && fuzzing::isOneLine(reason));
  }
  return 0;
}
