// The Claude Code and Codex sign-in documents: decoding never crashes, a sign-in is found only
// with a token, and a Codex token is taken as expired exactly when its expiry has passed (the
// sign-in still names the account, but nothing is sent with it). The first byte picks the
// document.
#include <cstdint>
#include <string_view>

#include "fuzz/Writable.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/signin/JWT.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidemark;
  using fuzzing::require;
  if (size == 0) return 0;
  std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);
  const Date now = dateFromSeconds(1750000000);
  if (data[0] & 1) {
    if (auto claude = Credentials::claudeFromDocument(document, now))
      require(!claude->accessToken.empty());
  } else if (auto codex = Credentials::codexFromDocument(document, now)) {
    require(!codex->accessToken.empty() && !codex->identity.plan);
    auto expiry = JWT::expiry(codex->accessToken);
    require(codex->hasExpired == (expiry && *expiry < now));
  }
  return 0;
}
