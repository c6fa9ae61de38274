#include "kit/status/ServiceStatusJson.hpp"

#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::ServiceStatusJson {

namespace {

// An outside date that an offset pushed past the year 9999 has no four-digit form; it is left
// out like an absent one rather than written in a form no reader takes back.
bool writable(const std::optional<Date>& date) {
  return date && ISODate::canFormat(*date);
}

void writeComponent(const StatusComponent& c, JsonWriter& out) {
  out.beginObject();
  out.key("id").string(c.id);
  out.key("name").string(c.name);
  out.key("level").string(rawValue(c.level));
  out.key("isWatched").boolean(c.isWatched);
  out.endObject();
}

void writeIncident(const Incident& i, JsonWriter& out) {
  out.beginObject();
  out.key("id").string(i.id);
  out.key("name").string(i.name);
  out.key("impact").string(rawValue(i.impact));
  if (writable(i.startedAt)) out.key("startedAt").string(ISODate::format(*i.startedAt));
  if (i.url) out.key("url").string(*i.url);
  out.endObject();
}

// Reading is strict: absence of a required value, or a value that is not what it must be,
// fails the record and with it the document.
StatusLevel level(Lenient::Fields& o, std::string_view key) {
  auto text = o.required(o.text(key));
  auto level = statusLevelFromRawValue(text);
  if (!level) o.fail();
  return level.value_or(StatusLevel::unknown);
}

std::optional<Date> date(Lenient::Fields& o, std::string_view key) {
  auto text = o.text(key);
  if (!text) return std::nullopt;
  auto parsed = ISODate::parse(*text);
  if (!parsed) o.fail();
  return parsed;
}

StatusComponent component(Lenient::Fields& o) {
  return {.id = o.required(o.text("id")),
          .name = o.required(o.text("name")),
          .level = level(o, "level"),
          .isWatched = o.required(o.boolean("isWatched"))};
}

Incident incident(Lenient::Fields& o) {
  return {.id = o.required(o.text("id")),
          .name = o.required(o.text("name")),
          .impact = level(o, "impact"),
          .startedAt = date(o, "startedAt"),
          .url = o.text("url")};
}

}  // namespace

ServiceStatus read(Lenient::Fields& o) {
  ServiceStatus s;
  s.level = level(o, "level");
  s.description = o.text("description");
  s.components = o.required(o.list("components", component));
  s.incidents = o.required(o.list("incidents", incident));
  s.updatedAt = date(o, "updatedAt");
  s.checkedAt = o.required(date(o, "checkedAt"));
  s.isFallback = o.required(o.boolean("isFallback"));
  return s;
}

void write(const ServiceStatus& s, JsonWriter& out) {
  out.beginObject();
  out.key("level").string(rawValue(s.level));
  if (s.description) out.key("description").string(*s.description);
  out.key("components").beginArray();
  for (const auto& c : s.components) writeComponent(c, out);
  out.endArray();
  out.key("incidents").beginArray();
  for (const auto& i : s.incidents) writeIncident(i, out);
  out.endArray();
  if (writable(s.updatedAt)) out.key("updatedAt").string(ISODate::format(*s.updatedAt));
  out.key("checkedAt").string(ISODate::format(s.checkedAt));
  out.key("isFallback").boolean(s.isFallback);
  out.endObject();
}

std::string encode(const ServiceStatus& status) {
  JsonWriter out;
  write(status, out);
  return out.take();
}

std::optional<ServiceStatus> decode(std::string_view text) {
  return Lenient::decode(text, read);
}

std::string encode(const Tagged& tagged) {
  JsonWriter out;
  out.beginObject();
  if (tagged.etag) out.key("etag").string(*tagged.etag);
  out.key("status");
  write(tagged.status, out);
  out.endObject();
  return out.take();
}

std::optional<Tagged> decodeTagged(std::string_view text) {
  return Lenient::decode(text, [](Lenient::Fields& o) {
    return Tagged{.etag = o.text("etag"), .status = o.required(o.record("status", read))};
  });
}

}  // namespace tidemark::ServiceStatusJson
