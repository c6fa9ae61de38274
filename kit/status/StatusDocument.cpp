#include "kit/status/StatusDocument.hpp"

#include <set>

#include "kit/status/ServiceStatusJson.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark {

namespace fs = std::filesystem;

namespace {

struct Entry {
  Agent agent = Agent::claude;
  ServiceStatus status;
};

Entry entry(Lenient::Fields& o) {
  Entry e;
  auto agent = agentFromRawValue(o.required(o.text("agent")));
  if (!agent) o.fail();
  e.agent = agent.value_or(Agent::claude);
  e.status = o.required(o.record("status", ServiceStatusJson::read));
  return e;
}

StatusDocument document(Lenient::Fields& o) {
  StatusDocument d;
  auto written = ISODate::parse(o.required(o.text("written")));
  if (!written) o.fail();
  d.written = written.value_or(Date{});
  for (auto& e : o.required(o.list("statuses", entry))) {
    if (!d.statuses.emplace(e.agent, std::move(e.status)).second) o.fail();
  }
  return d;
}

}  // namespace

std::optional<std::string> StatusDocument::encode() const {
  if (!ISODate::canFormat(written)) return std::nullopt;
  JsonWriter out;
  out.beginObject();
  out.key("written").string(ISODate::format(written));
  out.key("statuses").beginArray();
  for (const auto& [agent, status] : statuses) {
    if (!ISODate::canFormat(status.checkedAt)) return std::nullopt;
    out.beginObject();
    out.key("agent").string(rawValue(agent));
    out.key("status");
    ServiceStatusJson::write(status, out);
    out.endObject();
  }
  out.endArray();
  out.endObject();
  if (out.failed()) return std::nullopt;
  return out.take();
}

std::optional<StatusDocument> StatusDocument::decode(std::string_view text) {
  return Lenient::decode(text, document);
}

std::error_code StatusDocument::write(const fs::path& folder) const {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error;
  auto text = encode();
  if (!text) return std::make_error_code(std::errc::value_too_large);
  return AtomicFile::replace(folder / fileName, *text);
}

std::optional<StatusDocument> StatusDocument::read(const fs::path& folder) {
  auto text = FileTail::readWhole(folder / fileName, FileTail::storedDocumentLimit,
                                  FileTail::Links::refuse);
  if (!text) return std::nullopt;
  return decode(*text);
}

}  // namespace tidemark
