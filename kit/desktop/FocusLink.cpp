#include "kit/desktop/FocusLink.hpp"

namespace tidemark::FocusLink {

namespace {

// The kernel's ceiling for pid_max on 64-bit systems.
constexpr int64_t largestPid = 4194304;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string to(int64_t pid) {
  return std::string(prefix) + std::to_string(pid);
}

std::expected<int64_t, std::string> pid(std::string_view link) {
  if (!link.starts_with("tidemark:")) return std::unexpected("not a tidemark:// link");
  if (!link.starts_with(prefix))
    return std::unexpected("only tidemark://focus?pid=N links are handled");
  std::string_view digits = link.substr(prefix.size());
  if (digits.empty()) return std::unexpected("the link names no process id");
  int64_t value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::unexpected("the process id is not a decimal number");
    value = value * 10 + (c - '0');
    if (value > largestPid) return std::unexpected("the process id is out of range");
  }
  if (digits.front() == '0' && digits.size() > 1)
    return std::unexpected("the process id has a leading zero");
  if (value == 0) return std::unexpected("the process id is out of range");
  return value;
}

}  // namespace tidemark::FocusLink
