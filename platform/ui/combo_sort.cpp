#include "platform/ui/combo_sort.h"

#include "common/case_fold.h"

namespace yx::ui {

std::size_t SortedInsertPosition(const std::vector<std::u16string>& items,
                                 std::u16string_view text) {
    std::size_t low = 0;
    std::size_t high = items.size();
    while (low != high) {
        const std::size_t middle = (low + high) / 2;
        const int order = CompareIgnoreCase(items[middle], text);
        if (order == 0) {
            return middle;
        }
        if (order > 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

}  // namespace yx::ui
