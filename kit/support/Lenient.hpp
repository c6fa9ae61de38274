// Lenient reading of outside documents (agents' files, web answers, status pages) over the
// simdjson DOM: their shapes change without notice, so a reader takes what it understands and
// turns the rest into absence instead of errors.
//
// The rules:
//   - a missing key and a JSON null are both absent;
//   - a value of the wrong JSON type fails the record that holds it (and, through it, every
//     record above it up to the nearest failable list element or the document);
//   - `failableList` reads each element on its own (a FailableDecodable list): a bad element
//     is dropped, the others are kept in their order;
//   - `flexible` reads a number that may arrive as a JSON number or as text holding one
//     (a Flexible number, read by Text::numberFromText); anything else there is absent and
//     fails nothing;
//   - `number` (a 64-bit float) takes any JSON number, `integer` a JSON integer that fits in
//     64 signed bits, `text` strings only, `boolean` true and false only;
//   - unknown keys are ignored;
//   - a number too large for 64 bits spoils nothing but what reads it: an integer beyond the
//     64-bit range is read as a float (so an integer field holding it fails its record), and
//     one beyond the doubles fails every read (a float field's record fails, a flexible one is
//     absent); under a key nobody reads it is ignored;
//   - a UTF-8 byte-order mark before the document is skipped.
//
// A record's decoder is a short function over `Fields` that reads like the record's table:
//
//   Window window(Lenient::Fields& o) {
//     return {.utilization = o.number("utilization"), .resetsAt = o.text("resets_at")};
//   }
//   std::optional<UsageFile> file = Lenient::decode(bytes, usageFile);
//
// A decoder may also refuse a record itself with `o.fail()`, and `o.required(...)` turns a
// missing value into a failure, for documents that do have required keys.
//
// Thread-safe: nothing is shared between calls except a per-thread parser buffer.
#pragma once

#include <simdjson.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tidemark::Lenient {

class Fields;

// One JSON value that is present (not null), read as one of the kinds above. A read of the
// wrong kind gives nothing and marks the value failed.
class Value {
 public:
  explicit Value(simdjson::dom::element element) : element_(element) {}

  std::optional<double> number();
  std::optional<std::int64_t> integer();
  std::optional<std::string> text();
  std::optional<bool> boolean();
  // Never fails: a value that is neither a number nor a text holding one is absent.
  std::optional<double> flexible();

  // The value as a record decoded by `decode(Fields&)`; a non-object or a failed record fails.
  template <class Decode>
  auto record(Decode&& decode) -> std::optional<std::invoke_result_t<Decode, Fields&>>;
  // The value as a list whose every element must decode; one bad element fails the list.
  template <class Decode>
  auto list(Decode&& decode);
  // The value as a list of FailableDecodable elements: bad ones are dropped, order is kept.
  template <class Decode>
  auto failableList(Decode&& decode);
  // The value as an object whose every member decodes to R: (key, R) in document order.
  template <class Decode>
  auto entries(Decode&& decode);

  bool failed() const { return failed_; }
  void fail() { failed_ = true; }
  simdjson::dom::element element() const { return element_; }

 private:
  // The value as a list: with `dropBad` an element that does not decode is left out, else it
  // fails the list.
  template <class Decode>
  auto elements(Decode& decode, bool dropBad);

  simdjson::dom::element element_;
  bool failed_ = false;
};

// The members of one JSON object, read key by key. A key whose value has the wrong kind marks
// the record failed; the decoding helpers below then drop the whole record.
class Fields {
  // Reads the value under `key` with `readValue`; missing or null is absent.
  template <class Read>
  auto read(std::string_view key, Read&& readValue) {
    using Result = std::invoke_result_t<Read, Value&>;
    std::optional<simdjson::dom::element> element = raw(key);
    if (!element) return Result{};
    Value value(*element);
    Result result = std::invoke(readValue, value);
    if (value.failed()) fail();
    return result;
  }

 public:
  explicit Fields(simdjson::dom::object object) : object_(object) {}

  std::optional<double> number(std::string_view key) { return read(key, &Value::number); }
  std::optional<std::int64_t> integer(std::string_view key) { return read(key, &Value::integer); }
  std::optional<std::string> text(std::string_view key) { return read(key, &Value::text); }
  std::optional<bool> boolean(std::string_view key) { return read(key, &Value::boolean); }
  std::optional<double> flexible(std::string_view key) { return read(key, &Value::flexible); }

  template <class Decode>
  auto record(std::string_view key, Decode&& decode) {
    return read(key, [&](Value& v) { return v.record(decode); });
  }
  template <class Decode>
  auto list(std::string_view key, Decode&& decode) {
    return read(key, [&](Value& v) { return v.list(decode); });
  }
  template <class Decode>
  auto failableList(std::string_view key, Decode&& decode) {
    return read(key, [&](Value& v) { return v.failableList(decode); });
  }
  template <class Decode>
  auto entries(std::string_view key, Decode&& decode) {
    return read(key, [&](Value& v) { return v.entries(decode); });
  }

  // The members whose key starts with `prefix`, for a family of keys an outside document may
  // add to (Claude's "seven_day_opus", "seven_day_sonnet", …): (key, decoded value) in document
  // order. Each is read as a failable element: one that is null or does not decode is left out
  // and fails nothing.
  template <class Decode>
  auto failableMembers(std::string_view prefix, Decode&& decode);

  // The raw element under `key`, absent when missing or null; for shapes the kinds above
  // do not cover.
  std::optional<simdjson::dom::element> raw(std::string_view key) const;

  // A value the record cannot do without: absent fails the record.
  template <class T>
  T required(std::optional<T> value) {
    if (!value) {
      fail();
      return T{};
    }
    return std::move(*value);
  }

  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

 private:
  simdjson::dom::object object_;
  bool failed_ = false;
};

// One element of a list, an object's member or a document's root: `decode` is either a record
// decoder (callable with Fields&) or a value reader (callable with Value&, returning an
// optional, such as `asText`). Absent for null, a failed element, or a reader's absence.
namespace detail {

template <class Decode>
auto decodedElement(simdjson::dom::element element, Decode& decode) {
  Value value(element);
  auto result = [&] {
    if constexpr (std::is_invocable_v<Decode&, Fields&>)
      return value.record(decode);
    else
      return std::invoke(decode, value);
  }();
  if (element.is_null() || value.failed()) result.reset();
  return result;
}

template <class Decode>
using ElementResult =
    decltype(decodedElement(std::declval<simdjson::dom::element>(), std::declval<Decode&>()));

}  // namespace detail

// Value readers for lists of plain values: o.failableList("names", Lenient::asText).
inline std::optional<double> asNumber(Value& v) {
  return v.number();
}
inline std::optional<std::int64_t> asInteger(Value& v) {
  return v.integer();
}
inline std::optional<std::string> asText(Value& v) {
  return v.text();
}
inline std::optional<bool> asBoolean(Value& v) {
  return v.boolean();
}
inline std::optional<double> asFlexible(Value& v) {
  return v.flexible();
}

template <class Decode>
auto Value::record(Decode&& decode) -> std::optional<std::invoke_result_t<Decode, Fields&>> {
  simdjson::dom::object object;
  if (element_.get_object().get(object) != simdjson::SUCCESS) {
    fail();
    return std::nullopt;
  }
  Fields fields(object);
  auto result = std::invoke(decode, fields);
  if (fields.failed()) {
    fail();
    return std::nullopt;
  }
  return result;
}

template <class Decode>
auto Value::list(Decode&& decode) {
  return elements(decode, false);
}

template <class Decode>
auto Value::failableList(Decode&& decode) {
  return elements(decode, true);
}

template <class Decode>
auto Value::elements(Decode& decode, bool dropBad) {
  using Element = typename detail::ElementResult<Decode>::value_type;
  std::optional<std::vector<Element>> result;
  simdjson::dom::array array;
  if (element_.get_array().get(array) != simdjson::SUCCESS) {
    fail();
    return result;
  }
  std::vector<Element> elements;
  for (simdjson::dom::element element : array) {
    if (auto decoded = detail::decodedElement(element, decode)) {
      elements.push_back(std::move(*decoded));
    } else if (!dropBad) {
      fail();
      return result;
    }
  }
  result = std::move(elements);
  return result;
}

template <class Decode>
auto Value::entries(Decode&& decode) {
  using Element = typename detail::ElementResult<Decode>::value_type;
  std::optional<std::vector<std::pair<std::string, Element>>> result;
  simdjson::dom::object object;
  if (element_.get_object().get(object) != simdjson::SUCCESS) {
    fail();
    return result;
  }
  std::vector<std::pair<std::string, Element>> members;
  for (auto [key, element] : object) {
    auto decoded = detail::decodedElement(element, decode);
    if (!decoded) {
      fail();
      return result;
    }
    members.emplace_back(std::string(key), std::move(*decoded));
  }
  result = std::move(members);
  return result;
}

template <class Decode>
auto Fields::failableMembers(std::string_view prefix, Decode&& decode) {
  using Element = typename detail::ElementResult<Decode>::value_type;
  std::vector<std::pair<std::string, Element>> members;
  for (auto [key, element] : object_)
    if (key.starts_with(prefix))
      if (auto decoded = detail::decodedElement(element, decode))
        members.emplace_back(std::string(key), std::move(*decoded));
  return members;
}

// `text` without its comment lines: lines whose first non-blank characters are "//", as some
// agents write at the head of their JSON files. Each becomes an empty line (the JSON after them
// keeps its line numbers); a "//" inside a line is left alone, as it may lie in a string.
std::string withoutCommentLines(std::string_view text);

// The value under `key` only where it is a string (a boolean): for a key whose shape an outside
// document does not pin down, another shape is absent and, unlike `text` and `boolean`, fails
// nothing.
std::optional<std::string> textIfText(const Fields& o, std::string_view key);
std::optional<bool> booleanIfBoolean(const Fields& o, std::string_view key);

// Calls `use(element)` with the parsed root of `json`; absent when `json` is not one valid
// JSON document (malformed, truncated, or not UTF-8). A byte-order mark before it is skipped,
// and numbers beyond 64 bits are read as the rules above say. The element lives only during
// the call.
template <class Use>
auto withDocument(std::string_view json, Use&& use)
    -> std::optional<std::invoke_result_t<Use, simdjson::dom::element>>;

// Decodes a whole document with a record decoder or a value reader; absent when the text is
// not JSON, the root has the wrong kind, or anything inside fails the root record.
template <class Decode>
auto decode(std::string_view json, Decode&& decoder) -> detail::ElementResult<Decode> {
  using Result = detail::ElementResult<Decode>;
  auto decoded = withDocument(json, [&](simdjson::dom::element root) -> Result {
    return detail::decodedElement(root, decoder);
  });
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

namespace detail {

// `json` without a UTF-8 byte-order mark at its start.
std::string_view withoutByteOrderMark(std::string_view json);

// The text that stands for a number beyond the doubles: a JSON string no reader takes.
using namespace std::string_view_literals;
inline constexpr std::string_view outOfRangeNumber = "\0tidemark: a number out of range"sv;

// `json` with every number beyond 64 bits rewritten so that the parser takes it: an integer
// beyond the 64-bit range gets a fraction (".0", a float), a number beyond the doubles becomes
// the string `outOfRangeNumber`. Absent when there was none to rewrite.
std::optional<std::string> numbersInRange(std::string_view json);

// A parser for one document at a time: the thread's own one when it is free and the text is
// small (so a loop over many small documents allocates once), else a fresh one (nested
// decoding, or a document large enough that keeping its buffers would waste memory).
class ParserLease {
 public:
  explicit ParserLease(std::size_t length);
  ~ParserLease();
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;
  simdjson::dom::parser& parser() { return *parser_; }

 private:
  std::optional<simdjson::dom::parser> own_;
  simdjson::dom::parser* parser_ = nullptr;
  bool shared_ = false;
};

}  // namespace detail

template <class Use>
auto withDocument(std::string_view json, Use&& use)
    -> std::optional<std::invoke_result_t<Use, simdjson::dom::element>> {
  json = detail::withoutByteOrderMark(json);
  detail::ParserLease lease(json.size());
  simdjson::dom::element root;
  simdjson::error_code error = lease.parser().parse(json.data(), json.size()).get(root);
  // The parser refuses a whole document for one number beyond 64 bits; such documents are rare,
  // so they alone pay for a second pass.
  std::optional<std::string> mended;
  if (error == simdjson::NUMBER_ERROR && (mended = detail::numbersInRange(json)))
    error = lease.parser().parse(mended->data(), mended->size()).get(root);
  if (error != simdjson::SUCCESS) return std::nullopt;
  return std::invoke(use, root);
}

}  // namespace tidemark::Lenient
