#include "kit/companion/AlertStateJson.hpp"

#include <cmath>

#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark::AlertStateJson {
namespace {

// A number the writer cannot hold (not finite) is written as 0: the state only has to keep a
// notification from repeating, and no level is reached at 0.
double finite(double value) {
  return std::isfinite(value) ? value : 0;
}

void writeWindow(const std::string& id, const AlertState::Window& w, JsonWriter& out) {
  out.beginObject();
  out.key("id").string(id);
  if (w.resetsAt && ISODate::canFormat(*w.resetsAt))
    out.key("resetsAt").string(ISODate::format(*w.resetsAt));
  out.key("percent").number(finite(w.percent));
  if (w.notifiedLevel) out.key("notifiedLevel").number(finite(*w.notifiedLevel));
  out.endObject();
}

std::pair<std::string, AlertState::Window> window(Lenient::Fields& o) {
  std::pair<std::string, AlertState::Window> entry;
  entry.first = o.required(o.text("id"));
  if (auto text = o.text("resetsAt")) {
    entry.second.resetsAt = ISODate::parse(*text);
    if (!entry.second.resetsAt) o.fail();
  }
  entry.second.percent = o.required(o.number("percent"));
  entry.second.notifiedLevel = o.number("notifiedLevel");
  return entry;
}

std::optional<Agent> agent(Lenient::Value& v) {
  auto text = v.text();
  auto agent = text ? agentFromRawValue(*text) : std::nullopt;
  if (!agent) v.fail();
  return agent;
}

}  // namespace

void write(const AlertState& state, JsonWriter& out) {
  out.beginObject();
  out.key("windows").beginArray();
  for (const auto& [id, w] : state.windows) writeWindow(id, w, out);
  out.endArray();
  out.key("servicesDown").beginArray();
  for (Agent a : state.servicesDown) out.string(rawValue(a));
  out.endArray();
  out.key("waiting").beginArray();
  for (const std::string& wait : state.waiting) out.string(wait);
  out.endArray();
  out.endObject();
}

std::string encode(const AlertState& state) {
  JsonWriter out;
  write(state, out);
  return out.take();
}

AlertState read(Lenient::Fields& o) {
  AlertState state;
  for (auto& [id, w] : o.required(o.list("windows", window))) state.windows[id] = w;
  for (Agent a : o.required(o.list("servicesDown", agent))) state.servicesDown.insert(a);
  // Written since conversations could wait; a state from before has none.
  if (auto waits = o.list("waiting", [](Lenient::Value& v) { return v.text(); }))
    for (auto& wait : *waits) state.waiting.insert(std::move(wait));
  return state;
}

std::optional<AlertState> decode(std::string_view text) {
  return Lenient::decode(text, read);
}

}  // namespace tidemark::AlertStateJson
