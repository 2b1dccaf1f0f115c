#pragma once

#include <string>
#include <string_view>

namespace yx {

// Simple one-to-one case mapping of UTF-16 code units, as Windows and Wine apply it to
// registry names and to CharUpperW: "été" matches "ÉTÉ", "straße" never matches "STRASSE".
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
// The form two names are compared in: lower case of the upper case, so that the several
// lower forms of one letter (σ and ς, i and ı) meet.
char16_t FoldCase(char16_t c);

std::u16string ToUpper(std::u16string_view text);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
// Orders names as Wine enumerates registry keys: code unit by code unit after folding.
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace yx
