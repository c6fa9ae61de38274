#include "kit/support/Lenient.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kit/support/Text.hpp"

namespace tidemark::Lenient {

std::optional<double> Value::number() {
  double out;
  if (element_.get_double().get(out) != simdjson::SUCCESS) {
    fail();
    return std::nullopt;
  }
  return out;
}

std::optional<std::int64_t> Value::integer() {
  // simdjson keeps integers as int64 when they fit and uint64 above that; a number written
  // with a fraction or an exponent is a double and no integer.
  std::int64_t out;
  if (!element_.is_int64() || element_.get_int64().get(out) != simdjson::SUCCESS) {
    fail();
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> Value::text() {
  std::string_view out;
  if (element_.get_string().get(out) != simdjson::SUCCESS || out == detail::outOfRangeNumber) {
    fail();
    return std::nullopt;
  }
  return std::string(out);
}

std::optional<bool> Value::boolean() {
  bool out;
  if (element_.get_bool().get(out) != simdjson::SUCCESS) {
    fail();
    return std::nullopt;
  }
  return out;
}

std::optional<double> Value::flexible() {
  if (element_.is_number()) return element_.get_double().value_unsafe();
  std::string_view text;
  // numberFromText refuses the out-of-range stand-in too: it is no number literal.
  if (element_.get_string().get(text) == simdjson::SUCCESS) return Text::numberFromText(text);
  return std::nullopt;
}

std::optional<simdjson::dom::element> Fields::raw(std::string_view key) const {
  simdjson::dom::element element;
  if (object_.at_key(key).get(element) != simdjson::SUCCESS || element.is_null())
    return std::nullopt;
  return element;
}

std::string withoutCommentLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line.substr(first, 2) != "//") out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::string> textIfText(const Fields& o, std::string_view key) {
  std::optional<simdjson::dom::element> value = o.raw(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string().value());
}

std::optional<bool> booleanIfBoolean(const Fields& o, std::string_view key) {
  std::optional<simdjson::dom::element> value = o.raw(key);
  if (!value || !value->is_bool()) return std::nullopt;
  return value->get_bool().value();
}

namespace detail {

std::string_view withoutByteOrderMark(std::string_view json) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (json.starts_with(mark)) json.remove_prefix(mark.size());
  return json;
}

namespace {

// The JSON text a number token becomes so that the parser takes it, or absent to keep it.
std::optional<std::string> numberInRange(std::string_view token) {
  bool integral = token.find_first_of(".eE") == std::string_view::npos;
  const char* end = token.data() + token.size();
  if (integral) {
    std::int64_t signedValue;
    std::uint64_t unsignedValue;
    if (std::from_chars(token.data(), end, signedValue).ec == std::errc() ||
        std::from_chars(token.data(), end, unsignedValue).ec == std::errc())
      return std::nullopt;
  }
  // strtod in the C locale: HUGE_VAL past the doubles, a tiny value or 0 below them.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  std::string text(token);
  double value = strtod_l(text.c_str(), nullptr, cLocale);
  if (std::isinf(value)) return "\"\\u0000" + std::string(outOfRangeNumber.substr(1)) + "\"";
  if (integral) return text + ".0";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> numbersInRange(std::string_view json) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t at = 0; at < json.size();) {
    char c = json[at];
    if (c == '"') {  // a string: skipped whole, escapes included
      for (++at; at < json.size() && json[at] != '"'; ++at)
        if (json[at] == '\\') ++at;
      ++at;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++at;
      continue;
    }
    size_t start = at;
    while (at < json.size() &&
           std::string_view("0123456789+-.eE").find(json[at]) != std::string_view::npos)
      ++at;
    if (std::optional<std::string> replaced = numberInRange(json.substr(start, at - start))) {
      out.append(json.substr(copied, start - copied)).append(*replaced);
      copied = at;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  out.append(json.substr(copied));
  return out;
}

namespace {

// Documents above this size get a parser of their own that is freed after use.
constexpr std::size_t sharedParserLimit = 1 << 20;

thread_local simdjson::dom::parser threadParser;
thread_local bool threadParserBusy = false;

}  // namespace

ParserLease::ParserLease(std::size_t length) {
  if (!threadParserBusy && length <= sharedParserLimit) {
    threadParserBusy = true;
    shared_ = true;
    parser_ = &threadParser;
  } else {
    own_.emplace();
    parser_ = &*own_;
  }
}

ParserLease::~ParserLease() {
  if (shared_) threadParserBusy = false;
}

}  // namespace detail

}  // namespace tidemark::Lenient
