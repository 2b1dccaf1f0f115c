#pragma once

#include <string>
#include <string_view>

namespace yx {

// Case mapping of UTF-16 code units, one to one, from the Unicode data: "été" matches "ÉTÉ",
// "straße" never matches "STRASSE". ToUpper is the simple upper-case mapping, as CharUpperW
// gives it. ToLower is the simple lower-case mapping where it leads back to the letter (Σ to
// σ; İ and the Kelvin sign stay themselves).
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
// The form in which names compare without regard to case, as Wine's registry compares them:
// lower case as above, so ς, ı, ſ and µ match neither Σ, I, S nor Μ (Windows' registry
// compares in upper case, where they would).
char16_t FoldCase(char16_t c);
// A whole name in that form, for keys of maps and sets that go by it.
std::u16string Folded(std::u16string_view text);

std::u16string ToUpper(std::u16string_view text);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
// Orders names as Wine enumerates registry keys: code unit by code unit after folding.
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace yx
