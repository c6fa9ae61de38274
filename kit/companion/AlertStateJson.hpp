// The JSON form of what was notified, for the daemon's own state document:
// {"windows":[{"id":"codex|Weekly","resetsAt":"2026-12-25T11:00:00Z","percent":91,
// "notifiedLevel":80}],"servicesDown":["codex"]}, absent optionals left out, dates as whole-second
// UTC text with Z. Reading is strict: a wrong type, an unknown agent or a bad date refuses the
// whole value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/companion/Alerts.hpp"

namespace tidemark {

class JsonWriter;
namespace Lenient {
class Fields;
}

namespace AlertStateJson {

std::string encode(const AlertState& state);
// Appends the state as one JSON value to a writer, for a document that holds more.
void write(const AlertState& state, JsonWriter& out);

std::optional<AlertState> decode(std::string_view text);
// The state as one record of a larger document: `o.record("notified", AlertStateJson::read)`.
AlertState read(Lenient::Fields& o);

}  // namespace AlertStateJson
}  // namespace tidemark
