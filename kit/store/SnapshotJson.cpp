#include "kit/store/SnapshotJson.hpp"

#include <simdjson.h>

#include <cmath>

#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"

namespace tidemark::SnapshotJson {

namespace {

// ---- Writing -------------------------------------------------------------------------------

void date(JsonWriter& w, Date value) {
  if (ISODate::canFormat(value))
    w.string(ISODate::format(value));
  else
    w.number(std::nan(""));  // has no JSON form either: marks the writer failed
}

void optionalDate(JsonWriter& w, std::string_view key, const std::optional<Date>& value) {
  if (value) date(w.key(key), *value);
}
void optionalNumber(JsonWriter& w, std::string_view key, const std::optional<double>& value) {
  if (value) w.key(key).number(*value);
}
void optionalInteger(JsonWriter& w, std::string_view key, const std::optional<int64_t>& value) {
  if (value) w.key(key).integer(*value);
}
void optionalText(JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) w.key(key).string(*value);
}

}  // namespace

void write(JsonWriter& w, const UsageLimit& l) {
  w.beginObject();
  w.key("agent").string(rawValue(l.agent));
  w.key("title").string(l.title);
  w.key("percentUsed").number(l.percentUsed);
  optionalDate(w, "resetsAt", l.resetsAt);
  optionalNumber(w, "windowLength", l.windowLength);
  optionalText(w, "fullName", l.fullName);
  optionalText(w, "reachedReason", l.reachedReason);
  optionalText(w, "account", l.account);
  optionalText(w, "accountLabel", l.accountLabel);
  optionalText(w, "host", l.host);
  w.endObject();
}

void write(JsonWriter& w, const Conversation& c) {
  w.beginObject();
  w.key("agent").string(rawValue(c.agent));
  w.key("id").string(c.id);
  w.key("name").string(c.name);
  w.key("project").string(c.project);
  w.key("isBusy").boolean(c.isBusy);
  optionalText(w, "waitingFor", c.waitingFor);
  w.key("pid").integer(c.pid);
  optionalNumber(w, "contextPercent", c.contextPercent);
  optionalInteger(w, "contextTokens", c.contextTokens);
  optionalText(w, "model", c.model);
  optionalText(w, "effort", c.effort);
  optionalText(w, "branch", c.branch);
  optionalInteger(w, "appPID", c.appPID);
  optionalDate(w, "lastActivity", c.lastActivity);
  optionalText(w, "host", c.host);
  optionalText(w, "folder", c.folder);
  if (c.tmux) {
    w.key("tmux").beginObject();
    w.key("socket").string(c.tmux->socket);
    w.key("id").string(c.tmux->id);
    w.key("name").string(c.tmux->name);
    w.endObject();
  }
  w.endObject();
}

void write(JsonWriter& w, const Credits& c) {
  w.beginObject();
  optionalNumber(w, "balance", c.balance);
  w.key("currency").string(c.currency);
  w.key("isUnlimited").boolean(c.isUnlimited);
  optionalInteger(w, "limitResets", c.limitResets);
  w.endObject();
}

void write(JsonWriter& w, const Identity& i) {
  w.beginObject();
  optionalText(w, "plan", i.plan);
  optionalText(w, "email", i.email);
  optionalText(w, "name", i.name);
  optionalText(w, "accountId", i.accountId);
  w.endObject();
}

namespace {

// The public record writers above, beside the private ones below, for the list writers.
using SnapshotJson::write;

void write(JsonWriter& w, const AccountStatus& a) {
  w.beginObject();
  optionalDate(w, "fetchedAt", a.fetchedAt);
  optionalText(w, "problem", a.problem);
  optionalText(w, "account", a.account);
  optionalText(w, "accountLabel", a.accountLabel);
  w.endObject();
}

void write(JsonWriter& w, const HostState& h) {
  w.beginObject();
  optionalDate(w, "answeredAt", h.answeredAt);
  optionalText(w, "problem", h.problem);
  w.endObject();
}

void write(JsonWriter& w, const Date& d) {
  date(w, d);
}

void write(JsonWriter& w, const std::string& text) {
  w.string(text);
}

template <typename T>
void writeList(JsonWriter& w, std::string_view key, const std::vector<T>& items) {
  w.key(key).beginArray();
  for (const auto& item : items) write(w, item);
  w.endArray();
}

void write(JsonWriter& w, const std::vector<AccountStatus>& statuses) {
  w.beginArray();
  for (const auto& status : statuses) write(w, status);
  w.endArray();
}

template <typename T>
void writeMap(JsonWriter& w, std::string_view key, const std::map<Agent, T>& map) {
  w.key(key).beginObject();
  for (const auto& [agent, value] : map) write(w.key(rawValue(agent)), value);
  w.endObject();
}

// ---- Reading -------------------------------------------------------------------------------
//
// Every reader below gives false when the element is not what the document's form says; the
// first false makes the whole document unreadable.

using simdjson::dom::element;
using simdjson::dom::object;

bool read(element e, UsageLimit& l);
bool read(element e, Conversation& c);
bool read(element e, ConversationPane& p);
bool read(element e, Credits& c);
bool read(element e, Identity& i);
bool read(element e, AccountStatus& a);
bool read(element e, HostState& h);
bool read(element e, std::map<std::string, HostState>& out);
template <typename T>
bool read(element e, std::vector<T>& out);
template <typename T>
bool read(element e, std::map<Agent, T>& out);

bool read(element e, std::string& out) {
  std::string_view s;
  if (e.get_string().get(s)) return false;
  out = s;
  return true;
}
bool read(element e, double& out) {
  if (!e.is_number()) return false;
  return !e.get_double().get(out);
}
bool read(element e, int64_t& out) {
  return !e.get_int64().get(out);
}
bool read(element e, bool& out) {
  return !e.get_bool().get(out);
}
bool read(element e, Date& out) {
  std::string_view s;
  if (e.get_string().get(s)) return false;
  auto parsed = ISODate::parse(s);
  if (!parsed) return false;
  out = *parsed;
  return true;
}
bool read(element e, Agent& out) {
  std::string_view s;
  if (e.get_string().get(s)) return false;
  auto agent = agentFromRawValue(s);
  if (!agent) return false;
  out = *agent;
  return true;
}

// What made the document unreadable, for the message that names it: the path to the value
// ("limits[2].percentUsed"), built from the inside out as the readers give up, and what is wrong
// there. One document is read per thread at a time.
struct Problem {
  std::string path;
  std::string what;
};
thread_local Problem problem;

// Gives false, with `step` (a key, or an index as "[2]") put in front of the problem's path.
bool failedAt(std::string_view step) {
  std::string path(step);
  if (!problem.path.empty() && !problem.path.starts_with('[')) path += '.';
  problem.path = path + problem.path;
  if (problem.what.empty()) problem.what = "has the wrong type or value";
  return false;
}

// A required member.
template <typename T>
bool required(object o, std::string_view key, T& out) {
  element e;
  if (o.at_key(key).get(e)) {
    problem = {std::string(key), "is missing"};
    return false;
  }
  return read(e, out) || failedAt(key);
}

// An optional member: a missing key and null are both absent.
template <typename T>
bool optional(object o, std::string_view key, std::optional<T>& out) {
  element e;
  if (o.at_key(key).get(e) || e.is_null()) {
    out.reset();
    return true;
  }
  T value;
  if (!read(e, value)) return failedAt(key);
  out = std::move(value);
  return true;
}

// A map that older documents do not have: a missing key is an empty map.
template <typename T>
bool optionalMap(object o, std::string_view key, std::map<Agent, T>& out) {
  element e;
  if (o.at_key(key).get(e)) return true;
  return read(e, out) || failedAt(key);
}

bool read(element e, UsageLimit& l) {
  object o;
  return !e.get_object().get(o) && required(o, "agent", l.agent) && required(o, "title", l.title) &&
         required(o, "percentUsed", l.percentUsed) && optional(o, "resetsAt", l.resetsAt) &&
         optional(o, "windowLength", l.windowLength) && optional(o, "fullName", l.fullName) &&
         optional(o, "reachedReason", l.reachedReason) && optional(o, "account", l.account) &&
         optional(o, "accountLabel", l.accountLabel) && optional(o, "host", l.host);
}

bool read(element e, Conversation& c) {
  object o;
  return !e.get_object().get(o) && required(o, "agent", c.agent) && required(o, "id", c.id) &&
         required(o, "name", c.name) && required(o, "project", c.project) &&
         required(o, "isBusy", c.isBusy) && optional(o, "waitingFor", c.waitingFor) &&
         required(o, "pid", c.pid) && optional(o, "contextPercent", c.contextPercent) &&
         optional(o, "contextTokens", c.contextTokens) && optional(o, "model", c.model) &&
         optional(o, "effort", c.effort) && optional(o, "branch", c.branch) &&
         optional(o, "appPID", c.appPID) && optional(o, "lastActivity", c.lastActivity) &&
         optional(o, "host", c.host) && optional(o, "folder", c.folder) &&
         optional(o, "tmux", c.tmux);
}

bool read(element e, ConversationPane& p) {
  object o;
  return !e.get_object().get(o) && required(o, "socket", p.socket) && required(o, "id", p.id) &&
         required(o, "name", p.name);
}

bool read(element e, Credits& c) {
  object o;
  return !e.get_object().get(o) && optional(o, "balance", c.balance) &&
         required(o, "currency", c.currency) && required(o, "isUnlimited", c.isUnlimited) &&
         optional(o, "limitResets", c.limitResets);
}

bool read(element e, Identity& i) {
  object o;
  return !e.get_object().get(o) && optional(o, "plan", i.plan) && optional(o, "email", i.email) &&
         optional(o, "name", i.name) && optional(o, "accountId", i.accountId);
}

bool read(element e, AccountStatus& a) {
  object o;
  return !e.get_object().get(o) && optional(o, "fetchedAt", a.fetchedAt) &&
         optional(o, "problem", a.problem) && optional(o, "account", a.account) &&
         optional(o, "accountLabel", a.accountLabel);
}

bool read(element e, HostState& h) {
  object o;
  return !e.get_object().get(o) && optional(o, "answeredAt", h.answeredAt) &&
         optional(o, "problem", h.problem);
}

bool read(element e, std::map<std::string, HostState>& out) {
  object o;
  if (e.get_object().get(o)) return false;
  for (auto [name, value] : o) {
    HostState state;
    if (!read(value, state)) return failedAt(name);
    out[std::string(name)] = std::move(state);
  }
  return true;
}

template <typename T>
bool read(element e, std::vector<T>& out) {
  simdjson::dom::array array;
  if (e.get_array().get(array)) return false;
  for (element item : array) {
    T value;
    if (!read(item, value)) {
      std::string where = "[";
      where += std::to_string(out.size());
      where += ']';
      return failedAt(where);
    }
    out.push_back(std::move(value));
  }
  return true;
}

template <typename T>
bool read(element e, std::map<Agent, T>& out) {
  object o;
  if (e.get_object().get(o)) return false;
  for (auto [name, value] : o) {
    auto agent = agentFromRawValue(name);
    if (!agent) {
      problem = {std::string(name), "is not an agent"};
      return false;
    }
    T item;
    if (!read(value, item)) return failedAt(name);
    out[*agent] = std::move(item);
  }
  return true;
}

// "hosts" is left out of documents without remote machines.
bool optionalHosts(object o, std::map<std::string, HostState>& out) {
  element e;
  if (o.at_key("hosts").get(e) || e.is_null()) return true;
  return read(e, out) || failedAt("hosts");
}

class EncodingCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "snapshot encoding"; }
  std::string message(int) const override {
    return "a number or date in the snapshot has no JSON form";
  }
};

}  // namespace

const std::error_category& encodingCategory() {
  static const EncodingCategory category;
  return category;
}

std::error_code make_error_code(EncodingError e) {
  return {static_cast<int>(e), encodingCategory()};
}

Encoded encode(const Snapshot& s) {
  JsonWriter w;
  w.beginObject();
  writeList(w, "limits", s.limits);
  writeList(w, "conversations", s.conversations);
  writeMap(w, "lastWritten", s.lastWritten);
  date(w.key("readAt"), s.readAt);
  writeMap(w, "accounts", s.accounts);
  writeMap(w, "credits", s.credits);
  writeMap(w, "identities", s.identities);
  // Only an agent asked in several accounts has further ones: other documents stay as they were.
  if (!s.furtherAccounts.empty()) writeMap(w, "furtherAccounts", s.furtherAccounts);
  // Only a daemon that follows other machines has hosts: documents without stay as they were.
  if (!s.hosts.empty()) {
    w.key("hosts").beginObject();
    for (const auto& [name, state] : s.hosts) write(w.key(name), state);
    w.endObject();
  }
  // Only when there is one: a document without problems is as it always was.
  if (!s.readProblems.empty()) writeMap(w, "readProblems", s.readProblems);
  w.endObject();
  if (w.failed()) return {{}, make_error_code(EncodingError::notFinite)};
  return {w.take(), {}};
}

std::optional<Snapshot> decode(std::string_view text) {
  auto snapshot = decodeExplained(text);
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

std::expected<Snapshot, std::string> decodeExplained(std::string_view text) {
  simdjson::dom::parser parser;
  element root;
  if (auto error = parser.parse(text.data(), text.size()).get(root))
    return std::unexpected(std::string("not JSON (") + simdjson::error_message(error) + ")");
  object o;
  if (root.get_object().get(o)) return std::unexpected("not a JSON object");
  Snapshot s;
  problem = {};
  bool ok = required(o, "limits", s.limits) && required(o, "conversations", s.conversations) &&
            required(o, "lastWritten", s.lastWritten) && required(o, "readAt", s.readAt) &&
            required(o, "accounts", s.accounts) && required(o, "credits", s.credits) &&
            required(o, "identities", s.identities) && optionalHosts(o, s.hosts) &&
            optionalMap(o, "readProblems", s.readProblems) &&
            optionalMap(o, "furtherAccounts", s.furtherAccounts);
  if (!ok) return std::unexpected(problem.path + " " + problem.what);
  return s;
}

}  // namespace tidemark::SnapshotJson
