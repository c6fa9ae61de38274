#include "apps/tidemark/front/FrontLocale.hpp"

#include <algorithm>
#include <optional>

#include "kit/models/ClockFace.hpp"
#include "kit/models/Format.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/Text.hpp"

namespace tidemark {

namespace {

std::optional<ClockFace>& chosenFace() {
  static std::optional<ClockFace> face;
  return face;
}

const ClockFace& face() {
  return chosenFace() ? *chosenFace() : ClockFace::posix();
}

// The code points of UTF-8 `text` (a byte that starts no sequence as U+FFFD), lower-cased as
// Unicode lower-cases them wherever the other text compared is ASCII: ASCII's letters, and the
// two letters that lower-case to an ASCII letter (KELVIN SIGN to "k", and the dotted capital I
// to "i" and a combining dot); every other code point is no ASCII letter either way.
std::u32string folded(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80       ? 1
                 : byte >> 5 == 6  ? 2
                 : byte >> 4 == 14 ? 3
                 : byte >> 3 == 30 ? 4
                                   : 0;
    char32_t c = length == 1   ? byte
                 : length == 2 ? byte & 0x1f
                 : length == 3 ? byte & 0x0f
                               : byte & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = next >> 6 == 2;
      c = c << 6 | (next & 0x3f);
    }
    if (!valid) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    i += length;
    if (c >= 'A' && c <= 'Z')
      out += c + ('a' - 'A');
    else if (c == U'\u212A')
      out += U'k';
    else if (c == U'\u0130')
      out += U"i\u0307";
    else
      out += c;
  }
  return out;
}

}  // namespace

namespace Format {

std::string clock(Date date, Date now) {
  return face().clock(date, now);
}
std::string moment(Date date, Date now) {
  return face().moment(date, now);
}

}  // namespace Format

namespace Text {

std::u32string caseFolded(std::string_view text) {
  return folded(text);
}

}  // namespace Text

namespace cli {

std::filesystem::path clockFaceFile(const std::filesystem::path& stateFolder) {
  return stateFolder / "clock-face";
}

bool useClockFace(const std::filesystem::path& file) {
  if (ClockFace::localeIsPOSIX()) return true;
  auto document = FileTail::readWhole(file, FileTail::smallDocumentLimit, FileTail::Links::refuse);
  if (!document) return false;
  chosenFace() = ClockFace::decoded(*document, ClockFace::localeKey());
  return chosenFace().has_value();
}

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace cli

}  // namespace tidemark
