#include "kit/models/Conversation.hpp"

#include <ostream>

namespace tidemark {

void PrintTo(const Conversation& c, std::ostream* os) {
  *os << "Conversation{" << rawValue(c.agent) << ", id=" << c.id << ", \"" << c.name
      << "\", project=" << c.project << ", busy=" << c.isBusy;
  if (c.waitingFor) *os << ", waiting for " << *c.waitingFor;
  *os << ", pid=" << c.pid << "}";
}

}  // namespace tidemark

size_t std::hash<tidemark::Conversation>::operator()(const tidemark::Conversation& c) const noexcept {
  size_t h = std::hash<std::string>()(c.id);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<size_t>(c.agent));
  mix(std::hash<std::string>()(c.name));
  mix(std::hash<std::string>()(c.project));
  mix(std::hash<int64_t>()(c.pid));
  mix(c.isBusy);
  mix(std::hash<std::string>()(c.waitingFor.value_or("")));
  return h;
}
