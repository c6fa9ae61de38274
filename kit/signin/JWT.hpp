// The claims of a JSON Web Token, read without checking its signature: only for the token's
// expiry, its user and the identity it names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/support/Date.hpp"

namespace tidemark::JWT {

// One claim's JSON value.
struct Claim {
  enum class Kind { null, boolean, number, text, array, object };
  Kind kind = Kind::null;
  bool boolean = false;  // for a boolean
  double number = 0;     // for a number, integer or fractional
  std::string text;      // for a text; the JSON text of an array or an object

  bool operator==(const Claim&) const = default;
};

// The token's claims object, key by key.
struct Claims {
  std::map<std::string, Claim, std::less<>> values;

  // The claim `key` when it is a JSON string.
  std::optional<std::string> text(std::string_view key) const;
  // The claim `key` when it is a JSON number.
  std::optional<double> number(std::string_view key) const;

  bool operator==(const Claims&) const = default;
};

// The claims of `token`: its second non-empty "."-separated part, base64url turned into
// standard base64 and padded with "=", decoded strictly and parsed as a JSON object. Absent when
// any step fails.
std::optional<Claims> claims(std::string_view token);

// The instant of the "exp" claim (seconds since 1970) when it is a JSON number; absent without
// claims, without "exp", or with "exp" given as text.
std::optional<Date> expiry(std::string_view token);

// Strict standard base64: the alphabet A-Z a-z 0-9 + /, a length that is a multiple of 4, "="
// padding only at the end; no blanks, line breaks or other characters.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tidemark::JWT
