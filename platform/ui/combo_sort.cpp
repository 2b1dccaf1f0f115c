#include "platform/ui/combo_sort.h"

#include "platform/ui/word_sort.h"

namespace yx::ui {

std::size_t SortedInsertPosition(const std::vector<std::u16string>& items,
                                 std::u16string_view text) {
    // The list box's own search, bounds inclusive, so that among equal entries the same one
    // is met first.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(items.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t middle = (low + high) / 2;
        const int order = CompareWordSort(items[static_cast<std::size_t>(middle)], text);
        if (order == 0) {
            return static_cast<std::size_t>(middle);
        }
        if (order > 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return static_cast<std::size_t>(low);
}

}  // namespace yx::ui
