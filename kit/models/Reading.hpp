// What one local reader or one account fetch produced for one agent, before it is merged into a
// snapshot. In memory only.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Credits.hpp"
#include "kit/models/Identity.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

struct Reading {
  std::vector<UsageLimit> limits;  // in the order the producer chose
  std::optional<Credits> credits;
  Identity identity;
  std::optional<Date> written;  // when the source file was last written
  // What kept the agent's files from being read in full (a database that could be copied
  // nowhere), user-facing; absent when nothing did.
  std::optional<std::string> problem;

  // No limits, no credits and an empty identity (`written` does not count).
  bool isEmpty() const { return limits.empty() && !credits && identity.isEmpty(); }

  // A raw plan identifier ("max_20x", " PRO ", "team-plus") as a display name ("Max 20x",
  // "Pro", "Team Plus"); absent for an absent or blank identifier.
  static std::optional<std::string> planName(std::optional<std::string_view> raw);

  bool operator==(const Reading&) const = default;
};

// Prints the record's fields, for test failures.
void PrintTo(const Reading& reading, std::ostream* os);

}  // namespace tidemark
