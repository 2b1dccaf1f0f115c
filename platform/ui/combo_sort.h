#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yx::ui {

// Where CB_ADDSTRING puts a text in a CBS_SORT combo box: the first entry that compares
// greater without regard to letter case, or the position of an equal entry, so an equal
// text goes before it (the box's binary search stops at the first equal entry it meets).
// Windows compares by the user's locale; folding case and comparing code units gives the same
// order for release names. For the worlds whose combo box does not sort by itself.
std::size_t SortedInsertPosition(const std::vector<std::u16string>& items,
                                 std::u16string_view text);

}  // namespace yx::ui
