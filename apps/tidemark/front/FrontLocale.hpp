// The front's clock and case rules, without ICU. The front links the kit's ICU-free library
// only, and defines the three functions of the kit's ICU library that its commands reach:
// Format::clock and Format::moment (from the locale's clock face) and Text::caseFolded (ASCII's
// case rules, which are Unicode's wherever one of the two texts compared is ASCII). It runs a
// command only where these give the kit's very texts, and hands it to tidemark-full otherwise.
#pragma once

#include <filesystem>
#include <string_view>

namespace tidemark::cli {

// The clock face kept in a state folder for the front (tidemark-full writes it).
std::filesystem::path clockFaceFile(const std::filesystem::path& stateFolder);

// Takes the face of the user's locale for Format::clock and Format::moment: the built-in one of
// the C and POSIX locales, else the one kept in `file` for this locale; whether there is one.
bool useClockFace(const std::filesystem::path& file);

// Whether `text` is ASCII, where the front's case rules are Unicode's.
bool isAscii(std::string_view text);

}  // namespace tidemark::cli
