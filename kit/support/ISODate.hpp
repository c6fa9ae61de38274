// RFC 3339 internet date-times: parsing outside timestamps and writing the document's form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/support/Date.hpp"

namespace tidemark::ISODate {

// Parses "YYYY-MM-DDTHH:MM:SS" with optional fractional seconds of any length and a zone
// designator ("Z" or "+HH:MM"/"-HH:MM"); anything else (a blank for the T, no zone, a
// missing field, trailing text) gives nothing, and so does a date that `canFormat` refuses.
std::optional<Date> parse(std::optional<std::string_view> text);

// The document's form: UTC, whole seconds (the fraction dropped), zone letter Z,
// for example "2026-12-20T11:09:36Z".
// Only dates for which `canFormat` holds have this form.
std::string format(Date date);

// The date is finite and falls in the years 0000 to 9999, the range of the four-digit form.
bool canFormat(Date date);

}  // namespace tidemark::ISODate
