#include "kit/companion/DaemonState.hpp"

#include "kit/store/AtomicFile.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark {

namespace {

void date(JsonWriter& out, std::string_view key, const std::optional<Date>& d) {
  if (d && ISODate::canFormat(*d)) out.key(key).string(ISODate::format(*d));
}

std::optional<Date> date(Lenient::Fields& o, std::string_view key) {
  return ISODate::parse(o.text(key));
}

struct Entry {
  std::optional<Agent> agent;
  std::optional<std::string> folder;  // a further home's
  Schedule::Plan plan;
};

Entry entry(Lenient::Fields& o) {
  Entry e;
  if (auto raw = o.text("agent")) e.agent = agentFromRawValue(*raw);
  e.folder = o.text("folder");
  e.plan.lastAsk = date(o, "lastAsk");
  e.plan.nextAsk = date(o, "nextAsk");
  e.plan.wait = Seconds(o.number("wait").value_or(0));
  e.plan.waitsForSignIn = o.boolean("waitsForSignIn").value_or(false);
  return e;
}

struct StatusEntry {
  std::optional<Agent> agent;
  std::optional<std::string> folder;
  AccountStatus status;
};

StatusEntry statusEntry(Lenient::Fields& o) {
  StatusEntry e;
  if (auto raw = o.text("agent")) e.agent = agentFromRawValue(*raw);
  e.folder = o.text("folder");
  e.status.fetchedAt = date(o, "fetchedAt");
  e.status.problem = o.text("problem");
  return e;
}

DaemonState::Desktop desktop(Lenient::Fields& o) {
  return {.busProblem = o.text("busProblem"), .notifications = o.text("notifications")};
}

DaemonState state(Lenient::Fields& o) {
  DaemonState s;
  s.lastPass = date(o, "lastPass");
  s.problem = o.text("problem");
  for (auto& e : o.failableList("accounts", entry).value_or(std::vector<Entry>{}))
    if (e.agent) (e.folder ? s.homes[*e.folder].accounts : s.accounts)[*e.agent] = e.plan;
  for (auto& e : o.failableList("statuses", statusEntry).value_or(std::vector<StatusEntry>{}))
    if (e.agent) (e.folder ? s.homes[*e.folder].statuses : s.statuses)[*e.agent] = e.status;
  s.desktop = o.record("desktop", desktop);
  if (auto notified = o.raw("notified")) s.notified = simdjson::minify(*notified);
  return s;
}

void writePlans(JsonWriter& out, const std::map<Agent, Schedule::Plan>& plans,
                const std::filesystem::path* folder) {
  for (const auto& [agent, plan] : plans) {
    out.beginObject();
    out.key("agent").string(rawValue(agent));
    if (folder) out.key("folder").string(folder->string());
    date(out, "lastAsk", plan.lastAsk);
    date(out, "nextAsk", plan.nextAsk);
    out.key("wait").number(plan.wait.count());
    out.key("waitsForSignIn").boolean(plan.waitsForSignIn);
    out.endObject();
  }
}

void writeStatuses(JsonWriter& out, const std::map<Agent, AccountStatus>& statuses,
                   const std::filesystem::path* folder) {
  for (const auto& [agent, status] : statuses) {
    out.beginObject().key("agent").string(rawValue(agent));
    if (folder) out.key("folder").string(folder->string());
    date(out, "fetchedAt", status.fetchedAt);
    if (status.problem) out.key("problem").string(*status.problem);
    out.endObject();
  }
}

}  // namespace

std::string DaemonState::encode() const {
  JsonWriter out;
  out.beginObject();
  date(out, "lastPass", lastPass);
  if (problem) out.key("problem").string(*problem);
  out.key("accounts").beginArray();
  writePlans(out, accounts, nullptr);
  for (const auto& [folder, home] : homes) writePlans(out, home.accounts, &folder);
  out.endArray();
  out.key("statuses").beginArray();
  writeStatuses(out, statuses, nullptr);
  for (const auto& [folder, home] : homes) writeStatuses(out, home.statuses, &folder);
  out.endArray();
  if (desktop) {
    out.key("desktop").beginObject();
    if (desktop->busProblem) out.key("busProblem").string(*desktop->busProblem);
    if (desktop->notifications) out.key("notifications").string(*desktop->notifications);
    out.endObject();
  }
  out.endObject();
  // The notified value is spliced in as it came: it is JSON already.
  std::string text = out.take();
  text.pop_back();
  return text + ",\"notified\":" + (notified.empty() ? "{}" : notified) + "}";
}

DaemonState DaemonState::decode(std::string_view text) {
  return Lenient::decode(text, state).value_or(DaemonState{});
}

std::error_code DaemonState::write(const std::filesystem::path& folder) const {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error;
  return AtomicFile::replace(folder / fileName, encode(), 0600);
}

DaemonState DaemonState::read(const std::filesystem::path& folder) {
  auto text =
      FileTail::readWhole(folder / fileName, FileTail::smallDocumentLimit, FileTail::Links::refuse);
  return text ? decode(*text) : DaemonState{};
}

}  // namespace tidemark
