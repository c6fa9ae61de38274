// The tidemark:// links the desktop's link handler hands `tidemark focus`, from any page or
// document: the reading never crashes, takes a link only in the one form it writes (the pid's
// link is the very link read), and refuses anything else with one short sentence.
#include <cstdint>
#include <string>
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
  // A link to another machine's conversation: a pid as above and a host that is no option to ssh
  // and holds no blank or control character; a link of this machine's reads the same either way.
  auto target = FocusLink::target(link);
  if (pid) fuzzing::require(target && target->pid == *pid && !target->host);
  if (target && target->host) {
    const std::string& host = *target->host;
    fuzzing::require(target->pid >= 1 && target->pid <= 4194304);
    fuzzing::require(!host.empty() && host.front() != '-');
    for (unsigned char c : host) fuzzing::require(c > ' ' && c != 0x7f);
  }
  return 0;
}
