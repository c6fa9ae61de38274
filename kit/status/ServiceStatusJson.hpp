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
#include "kit/support/Lenient.hpp"

namespace tidemark {

class JsonWriter;

namespace ServiceStatusJson {

std::string encode(const ServiceStatus& status);
// Appends the status as one JSON value to a writer, for documents that hold several.
void write(const ServiceStatus& status, JsonWriter& out);

std::optional<ServiceStatus> decode(std::string_view text);
// The status as one record of a larger document: `o.record("status", ServiceStatusJson::read)`.
ServiceStatus read(Lenient::Fields& o);

}  // namespace ServiceStatusJson
}  // namespace tidemark
