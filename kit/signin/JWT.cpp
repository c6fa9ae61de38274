#include "kit/signin/JWT.hpp"

#include <simdjson.h>

#include <array>
#include <vector>

#include "kit/support/Lenient.hpp"
#include "kit/support/Text.hpp"

namespace tidemark::JWT {

namespace {

// The value of each base64 character, or -1.
constexpr std::array<int, 256> base64Values = [] {
  std::array<int, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return values;
}();

Claim claimOf(simdjson::dom::element element) {
  Claim claim;
  switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      break;
    case simdjson::dom::element_type::BOOL:
      claim.kind = Claim::Kind::boolean;
      claim.boolean = element.get_bool().value_unsafe();
      break;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
      claim.kind = Claim::Kind::number;
      claim.number = element.get_double().value_unsafe();
      break;
    case simdjson::dom::element_type::STRING:
      if (element.get_string().value_unsafe() == Lenient::detail::outOfRangeNumber) break;
      claim.kind = Claim::Kind::text;
      claim.text = std::string(element.get_string().value_unsafe());
      break;
    case simdjson::dom::element_type::ARRAY:
      claim.kind = Claim::Kind::array;
      claim.text = simdjson::minify(element);
      break;
    case simdjson::dom::element_type::OBJECT:
      claim.kind = Claim::Kind::object;
      claim.text = simdjson::minify(element);
      break;
  }
  return claim;
}

}  // namespace

std::optional<std::string> Claims::text(std::string_view key) const {
  auto it = values.find(key);
  if (it == values.end() || it->second.kind != Claim::Kind::text) return std::nullopt;
  return it->second.text;
}

std::optional<double> Claims::number(std::string_view key) const {
  auto it = values.find(key);
  if (it == values.end() || it->second.kind != Claim::Kind::number) return std::nullopt;
  return it->second.number;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    int value = base64Values[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;  // includes a third "=" or one in the middle
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::optional<Claims> claims(std::string_view token) {
  std::vector<std::string_view> parts = Text::nonEmptyParts(token, '.');
  if (parts.size() < 2) return std::nullopt;
  std::string middle(parts[1]);
  for (char& c : middle) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (middle.size() % 4 != 0) middle.push_back('=');
  std::optional<std::string> json = base64Decode(middle);
  if (!json) return std::nullopt;

  // Read as any outside document: a claim beyond 64 bits spoils only itself.
  auto read =
      Lenient::withDocument(*json, [](simdjson::dom::element root) -> std::optional<Claims> {
        simdjson::dom::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        Claims result;
        for (auto [key, value] : object)
          result.values.insert_or_assign(std::string(key), claimOf(value));
        return result;
      });
  return read ? *read : std::nullopt;
}

std::optional<Date> expiry(std::string_view token) {
  std::optional<Claims> found = claims(token);
  if (!found) return std::nullopt;
  std::optional<double> exp = found->number("exp");
  if (!exp) return std::nullopt;
  return dateFromSeconds(*exp);
}

}  // namespace tidemark::JWT
