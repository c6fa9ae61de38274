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

std::expected<Target, std::string> target(std::string_view link) {
  constexpr std::string_view hostKey = "&host=";
  size_t at = link.find(hostKey);
  auto process = pid(link.substr(0, at));
  if (!process) return std::unexpected(process.error());
  if (at == std::string_view::npos) return Target{*process, std::nullopt};
  std::string host;
  std::string_view encoded = link.substr(at + hostKey.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      int value = 0;
      for (size_t k = 1; k <= 2; ++k) {
        char h = i + k < encoded.size() ? encoded[i + k] : '\0';
        int digit = isDigit(h) ? h - '0' : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
        if (digit < 0) return std::unexpected("the host is not percent-encoded");
        value = value * 16 + digit;
      }
      c = static_cast<char>(value);
      i += 2;
    }
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      return std::unexpected("the host holds a blank or a control character");
    host.push_back(c);
  }
  if (host.empty() || host.front() == '-') return std::unexpected("the link names no host");
  return Target{*process, host};
}

}  // namespace tidemark::FocusLink
