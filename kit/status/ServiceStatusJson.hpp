// The JSON form of a service status, for a host that keeps the last one: compact, the fields'
// names as keys in their order, levels as raw values, dates as whole-second UTC text with Z
// (the snapshot document's form), absent optionals left out. Reading is strict: every key that
// is not optional is required, and a wrong type, an unknown level or a bad date refuses the
// whole document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/status/ServiceStatus.hpp"

namespace tidemark {

class JsonWriter;
namespace Lenient {
class Fields;
}

namespace ServiceStatusJson {

std::string encode(const ServiceStatus& status);
// Appends the status as one JSON value to a writer, for documents that hold several.
void write(const ServiceStatus& status, JsonWriter& out);

std::optional<ServiceStatus> decode(std::string_view text);
// The status as one record of a larger document: `o.record("status", ServiceStatusJson::read)`.
ServiceStatus read(Lenient::Fields& o);

// A status with the entity tag of the answer it came in, for a host that asks the page again
// only for a change: {"etag":"…","status":{…}}, the tag left out when absent. Reading it takes
// an absent tag and refuses a tag that is not a text or a status that does not read.
struct Tagged {
  std::optional<std::string> etag;
  ServiceStatus status;
  bool operator==(const Tagged&) const = default;
};
std::string encode(const Tagged& tagged);
std::optional<Tagged> decodeTagged(std::string_view text);

}  // namespace ServiceStatusJson
}  // namespace tidemark
