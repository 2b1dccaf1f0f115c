#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yx::ui {

// Where CB_ADDSTRING puts a text in a CBS_SORT combo box, for the worlds whose combo box does
// not sort by itself: the box's own binary search over its entries in the locale's word sort
// with case ignored (CompareWordSort). It stops at the first equal entry it meets and puts
// the text before it.
std::size_t SortedInsertPosition(const std::vector<std::u16string>& items,
                                 std::u16string_view text);

}  // namespace yx::ui
