#include "platform/ui/combo_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yx::ui {
namespace {

std::vector<std::u16string> AddAll(const std::vector<std::u16string>& texts) {
    std::vector<std::u16string> box;
    for (const auto& text : texts) {
        box.insert(box.begin() + static_cast<std::ptrdiff_t>(SortedInsertPosition(box, text)),
                   text);
    }
    return box;
}

TEST(ComboSortTest, SortsWithoutRegardToCaseWhateverTheAddingOrder) {
    const std::vector<std::u16string> sorted{u"orvik 2008 Eng", u"ORVIK 2009 Eng",
                                             u"Orvik 2009 Fra"};
    EXPECT_EQ(AddAll({u"ORVIK 2009 Eng", u"Orvik 2009 Fra", u"orvik 2008 Eng"}), sorted);
    EXPECT_EQ(AddAll({u"Orvik 2009 Fra", u"orvik 2008 Eng", u"ORVIK 2009 Eng"}), sorted);
}

TEST(ComboSortTest, EqualTextGoesBeforeItsTwin) {
    const std::vector<std::u16string> box{u"A", u"b", u"C"};
    EXPECT_EQ(SortedInsertPosition(box, u"B"), 1u);
    EXPECT_EQ(SortedInsertPosition(box, u"D"), 3u);
    EXPECT_EQ(SortedInsertPosition({}, u"x"), 0u);
}

}  // namespace
}  // namespace yx::ui
