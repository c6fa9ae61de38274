// An agent account's credit balance.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace tidemark {

struct Credits {
  std::optional<double> balance;  // in units of the currency, not cents
  std::string currency;           // "USD", ...; empty for an agent's own credits (Codex's)
  bool isUnlimited = false;
  // Resets of the usage limits the account holds and may spend to start its windows over
  // (Codex's); absent when the source does not say.
  std::optional<std::int64_t> limitResets;

  // Nothing to spend: not unlimited, no balance above 0 and no limit reset.
  bool isEmpty() const;
  // "unlimited credits", "$12.40 credits", or nothing for an empty balance; credits without a
  // currency in whole credits, as Codex shows them ("13 credits" for 12.5); the limit resets
  // after them, or alone ("13 credits · 2 limit resets", "1 limit reset").
  std::optional<std::string> caption() const;

  bool operator==(const Credits&) const = default;
};

// Prints the record's fields, for test failures.
void PrintTo(const Credits& credits, std::ostream* os);

}  // namespace tidemark
