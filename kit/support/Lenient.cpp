#include "kit/support/Lenient.hpp"

#include <charconv>
#include <cmath>
#include <limits>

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
  if (element_.get_string().get(out) != simdjson::SUCCESS) {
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
  if (element_.get_string().get(text) == simdjson::SUCCESS) return numberFromText(text);
  return std::nullopt;
}

std::optional<simdjson::dom::element> Fields::raw(std::string_view key) const {
  simdjson::dom::element element;
  if (object_.at_key(key).get(element) != simdjson::SUCCESS || element.is_null())
    return std::nullopt;
  return element;
}

std::optional<double> numberFromText(std::string_view text) {
  // Check the grammar first: from_chars alone would also take "inf", "nan" and hex forms.
  size_t at = 0;
  auto digits = [&] {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  std::string_view literal = text.front() == '+' ? text.substr(1) : text;
  double out;
  auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (error != std::errc() || end != literal.data() + literal.size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

namespace detail {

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
