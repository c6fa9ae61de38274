// An agent account's credit balance.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tidemark {

struct Credits {
  std::optional<double> balance;  // in units of the currency, not cents
  std::string currency;           // "USD", ...
  bool isUnlimited = false;

  // Nothing to spend: not unlimited and no balance above 0.
  bool isEmpty() const;
  // "unlimited credits", "$12.40 credits", or nothing for an empty balance.
  std::optional<std::string> caption() const;

  bool operator==(const Credits&) const = default;
};

// Prints the record's fields, for test failures.
void PrintTo(const Credits& credits, std::ostream* os);

}  // namespace tidemark
