// The JSON form of the snapshot document: compact, one object, the records' field names as
// keys, dates as whole-second UTC text with Z, absent optionals left out. Reading is strict: a
// missing required key, a wrong type, an unknown agent or a bad date makes the whole document
// unreadable.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "kit/models/Snapshot.hpp"
#include "kit/support/JsonWriter.hpp"

namespace tidemark::SnapshotJson {

// The document's text, or the encoding error (a number that is not finite, or a date outside
// the years 0000 to 9999 that the document's date form can hold).
struct Encoded {
  std::string text;
  std::error_code error;
};
Encoded encode(const Snapshot& snapshot);

// One record in the document's form, for tools that print a part of what the kit read.
void write(JsonWriter& w, const UsageLimit& limit);
void write(JsonWriter& w, const Conversation& conversation);
void write(JsonWriter& w, const Credits& credits);
void write(JsonWriter& w, const Identity& identity);

// The snapshot of a document's text, or nothing. Dates may also carry a fraction of a second
// or a numeric zone offset; the writer never produces either.
std::optional<Snapshot> decode(std::string_view text);
// The same, or what is wrong with the text: "not JSON (…)", or where the document departs from
// its form and how ("limits[2].percentUsed has the wrong type or value", "readAt is missing").
std::expected<Snapshot, std::string> decodeExplained(std::string_view text);

// The error category of encoding failures.
const std::error_category& encodingCategory();
enum class EncodingError { notFinite = 1 };
std::error_code make_error_code(EncodingError e);

}  // namespace tidemark::SnapshotJson
