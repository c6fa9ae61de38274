// Text's case rules, which rest on ICU's Unicode data (kept apart from Text.cpp so that a program
// can split texts without loading ICU).
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kit/support/Text.hpp"

namespace tidemark::Text {

std::string lowerCased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || lowerCased(a) == lowerCased(b);
}

namespace {

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out += char32_t(u.char32At(i));
  return out;
}

}  // namespace

std::optional<std::string> closest(std::string_view text,
                                   const std::vector<std::string>& candidates) {
  const std::u32string wanted = codePoints(lowerCased(text));
  std::optional<std::string> best;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    size_t d = editDistance(wanted, codePoints(lowerCased(c)));
    if (!best || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace tidemark::Text
