#include "kit/models/Conversation.hpp"

#include <cctype>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>
#include <ostream>

namespace tidemark {

namespace {

// The locale's collator for names as people read them: case ignored (secondary strength) and
// runs of digits compared by their value.
std::unique_ptr<icu::Collator> naturalCollator() {
  UErrorCode status = U_ZERO_ERROR;
  // The C locale arrives as en_US_POSIX, whose collation orders by code point (capitals first);
  // names as people read them then follow the root collation.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (!collator) return nullptr;
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  return collator;
}

}  // namespace

std::vector<Conversation> sortedByActivity(std::vector<Conversation> conversations) {
  auto collator = naturalCollator();
  auto activity = [](const Conversation& c) {
    return c.lastActivity ? secondsSince1970(*c.lastActivity)
                          : -std::numeric_limits<double>::infinity();
  };
  auto nameOrder = [&](const Conversation& a, const Conversation& b) {
    if (!collator) return a.name < b.name;
    UErrorCode status = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, status) == UCOL_LESS;
  };
  std::stable_sort(conversations.begin(), conversations.end(),
                   [&](const Conversation& a, const Conversation& b) {
                     if (activity(a) != activity(b)) return activity(a) > activity(b);
                     if (a.isBusy != b.isBusy) return a.isBusy;
                     return nameOrder(a, b);
                   });
  return conversations;
}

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
  mix(std::hash<std::string>()(c.host.value_or("")));
  return h;
}
