// JSON Web Tokens from sign-in files and Cursor's database: claims, expiry and the Cursor
// cookie never crash, the base64 decoder is exact, and a cookie never carries a character that
// could end or split its header.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/signin/JWT.hpp"

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += alphabet[(n >> 18) & 63], out += alphabet[(n >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63], out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63], out += '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  std::string_view token(reinterpret_cast<const char*>(data), size);
  const Date now = dateFromSeconds(1750000000);

  // Any bytes survive the way through base64 and back.
  require(JWT::base64Decode(base64(token)) == std::string(token));

  auto claims = JWT::claims(token);
  if (!claims) require(!JWT::expiry(token));
  if (auto expiry = JWT::expiry(token)) require(claims && claims->number("exp"));
  if (auto cookie = Credentials::cursorSessionCookieFromToken(token, now)) {
    require(claims && claims->text("sub"));
    require(cookie->starts_with("WorkosCursorSessionToken=") && cookie->ends_with(token));
    for (unsigned char c : *cookie) require(c > 0x20 && c < 0x7F && c != ';' && c != ',');
  }
  return 0;
}
