// The order of conversations, which compares names by the locale's collation (ICU's). Part of
// the kit's ICU library.
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>

#include "kit/models/Conversation.hpp"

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
  // Made only when two conversations tie on their activity: a collator costs more to make than
  // a pass's sort.
  std::unique_ptr<icu::Collator> collator;
  bool made = false;
  auto activity = [](const Conversation& c) {
    return c.lastActivity ? secondsSince1970(*c.lastActivity)
                          : -std::numeric_limits<double>::infinity();
  };
  auto nameOrder = [&](const Conversation& a, const Conversation& b) {
    if (!made) collator = naturalCollator(), made = true;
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

}  // namespace tidemark
