// Text's rules that rest on ICU's Unicode data: case and the mending of ill-formed UTF-8. Part
// of the kit's ICU library; the lean front defines `caseFolded` itself (front/FrontLocale.cpp).
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kit/support/Text.hpp"

namespace tidemark::Text {

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string lowerCased(std::string_view text) {
  std::string out;
  unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::u32string caseFolded(std::string_view text) {
  std::u32string out;
  icu::UnicodeString u = unicode(lowerCased(text));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out += char32_t(u.char32At(i));
  return out;
}

std::string upperFirst(std::string_view text) {
  icu::UnicodeString u = unicode(text);
  int32_t end = u.moveIndex32(0, 1);
  icu::UnicodeString head(u, 0, end), tail(u, end);
  head.toUpper(icu::Locale::getRoot());
  std::string out;
  (head + tail).toUTF8String(out);
  return out;
}

std::string repairedUTF8(std::string_view text) {
  std::string out;
  unicode(text).toUTF8String(out);
  return out;
}

}  // namespace tidemark::Text
