#include "kit/models/Credits.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "kit/models/Format.hpp"

namespace tidemark {

bool Credits::isEmpty() const {
  if (isUnlimited) return false;
  return !balance || !(*balance > 0);
}

std::optional<std::string> Credits::caption() const {
  if (isUnlimited) return "unlimited credits";
  if (balance && *balance > 0 && currency.empty()) {
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.0f", std::round(*balance));
    return std::string(whole) + " credits";
  }
  if (balance && *balance > 0) return Format::money(*balance, currency) + " credits";
  return std::nullopt;
}

void PrintTo(const Credits& c, std::ostream* os) {
  *os << "Credits{balance=" << (c.balance ? std::to_string(*c.balance) : "-")
      << ", currency=" << c.currency << ", unlimited=" << c.isUnlimited << "}";
}

}  // namespace tidemark
