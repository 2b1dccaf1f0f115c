#pragma once

#include <string_view>

namespace yx::ui {

// Compares two texts as Windows' word sort does for an English user locale with case
// ignored (CompareStringW with NORM_IGNORECASE), the order a CBS_SORT combo box keeps:
// - letters, digits and symbols by their primary weight: symbols, then digits, then letters,
//   an accented Latin letter with its base letter and a ligature as its letters ("Æ" as AE);
// - then by the accents, letter by letter;
// - then by the superscript and ordinal forms ("¹" after "1");
// - last by the hyphens, apostrophes and control characters, which weigh nothing before
//   that: a text with one further to the right comes first, an apostrophe before a hyphen at
//   the same place.
// Soft hyphens and format characters are not looked at. Covered are ASCII, Latin-1,
// Latin Extended-A, the combining accents and the general punctuation's dashes and quotes;
// any other character sorts after the Latin letters by its upper-case code unit.
// Negative, 0 or positive as a sorts before, with or after b.
int CompareWordSort(std::u16string_view a, std::u16string_view b);

}  // namespace yx::ui
