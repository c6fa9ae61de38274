// Who is signed in to an agent account.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "kit/models/Agent.hpp"

namespace tidemark {

struct Identity {
  std::optional<std::string> plan;  // display name: "Max 20x", "Pro Lite"
  std::optional<std::string> email;
  std::optional<std::string> name;
  // The agent's own id of the account (Claude Code's account UUID, Codex's account id): what
  // tells two homes signed in to one account apart from two accounts where no e-mail is known.
  std::optional<std::string> accountId;

  // Title and detail lines describing the account.
  struct Tip {
    std::optional<std::string> title;
    std::optional<std::string> detail;
    bool operator==(const Tip&) const = default;
  };

  // All fields absent (an empty text counts as present).
  bool isEmpty() const { return !plan && !email && !name && !accountId; }
  // `other` wins field by field where it has a value.
  Identity merged(const Identity& other) const;
  Tip tip(Agent agent) const;

  bool operator==(const Identity&) const = default;
};

// Prints the record's fields, for test failures.
void PrintTo(const Identity& identity, std::ostream* os);

}  // namespace tidemark
