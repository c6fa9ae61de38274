#include "kit/models/Credits.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "kit/models/Format.hpp"

namespace tidemark {

bool Credits::isEmpty() const {
  if (isUnlimited || (limitResets && *limitResets > 0)) return false;
  return !balance || !(*balance > 0);
}

namespace {

std::optional<std::string> balanceCaption(const Credits& c) {
  if (c.isUnlimited) return "unlimited credits";
  if (c.balance && *c.balance > 0 && c.currency.empty()) {
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.0f", std::round(*c.balance));
    return std::string(whole) + " credits";
  }
  if (c.balance && *c.balance > 0) return Format::money(*c.balance, c.currency) + " credits";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Credits::caption() const {
  std::optional<std::string> text = balanceCaption(*this);
  if (!limitResets || *limitResets <= 0) return text;
  std::string resets =
      std::to_string(*limitResets) + (*limitResets == 1 ? " limit reset" : " limit resets");
  return text ? *text + " \u00B7 " + resets : resets;
}

void PrintTo(const Credits& c, std::ostream* os) {
  *os << "Credits{balance=" << (c.balance ? std::to_string(*c.balance) : "-")
      << ", currency=" << c.currency << ", unlimited=" << c.isUnlimited
      << ", limitResets=" << (c.limitResets ? std::to_string(*c.limitResets) : "-") << "}";
}

}  // namespace tidemark
