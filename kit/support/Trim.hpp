// Trimming outside text at both ends, by Unicode's idea of white space.
// Defined on ICU, in the kit's ICU library (TrimICU.cpp).
#pragma once

#include <string>
#include <string_view>

namespace tidemark::Trim {

// Without white space and line breaks at either end.
std::string whitespaceAndLineBreaks(std::string_view text);
// Without blanks (spaces of every width, tabs) at either end; line breaks stay.
std::string blanks(std::string_view text);

}  // namespace tidemark::Trim
