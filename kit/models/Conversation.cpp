#include "kit/models/Conversation.hpp"

#include <cctype>
#include <ostream>

namespace tidemark {

std::string Conversation::focusURL() const {
  std::string url = "tidemark://focus?pid=" + std::to_string(pid);
  if (!host) return url;
  // Letters, digits, ".", "-" and "_" as they are, the rest as %XX.
  static constexpr char hex[] = "0123456789ABCDEF";
  url += "&host=";
  for (unsigned char c : *host) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  return url;
}

void PrintTo(const Conversation& c, std::ostream* os) {
  *os << "Conversation{" << rawValue(c.agent) << ", id=" << c.id << ", \"" << c.name
      << "\", project=" << c.project << ", busy=" << c.isBusy;
  if (c.waitingFor) *os << ", waiting for " << *c.waitingFor;
  if (c.host) *os << ", on " << *c.host;
  if (c.folder) *os << ", in " << *c.folder;
  if (c.tmux) *os << ", tmux pane " << c.tmux->name << " (" << c.tmux->id << ")";
  *os << ", pid=" << c.pid << "}";
}

}  // namespace tidemark

size_t std::hash<tidemark::Conversation>::operator()(
    const tidemark::Conversation& c) const noexcept {
  size_t h = std::hash<std::string>()(c.id);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<size_t>(c.agent));
  mix(std::hash<std::string>()(c.name));
  mix(std::hash<std::string>()(c.project));
  mix(std::hash<int64_t>()(c.pid));
  mix(c.isBusy);
  mix(std::hash<std::string>()(c.waitingFor.value_or("")));
  mix(std::hash<std::string>()(c.host.value_or("")));
  mix(std::hash<std::string>()(c.folder.value_or("")));
  if (c.tmux) mix(std::hash<std::string>()(c.tmux->socket + '\n' + c.tmux->id));
  return h;
}
