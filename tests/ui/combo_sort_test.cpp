/*
 * Checks where a sorted combo box puts its entries, with a plain vector standing for the box. Each
 * text goes in at the index SortedInsertPosition returns, and the finished box is compared with
 * the shared table of sorted names. CompareWordSort is tested for the pairs that must count as
 * equal, and the last test pins where a text goes that equals an entry.
 */
#include "platform/ui/combo_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"
#include "platform/ui/word_sort.h"
#include "tests/ui/combo_sort_names.h"

namespace yx::ui {
namespace {

// Each position is worked out against the box as it stands, so the box has to stay sorted after
// every insertion. A position equal to the size appends.
std::vector<std::u16string> AddAll(const std::vector<std::u16string>& texts) {
    std::vector<std::u16string> box;
    for (const auto& text : texts) {
        box.insert(box.begin() + static_cast<std::ptrdiff_t>(SortedInsertPosition(box, text)),
                   text);
    }
    return box;
}

std::vector<std::u16string> Sorted() {
    return {std::begin(test::kComboSortedNames), std::end(test::kComboSortedNames)};
}

// The shared names added backwards, forwards and from the middle outwards: the box holds
// them in the real box's order each time.
TEST(ComboSortTest, KeepsTheNamesInTheRealBoxsOrderWhateverTheAddingOrder) {
    const std::vector<std::u16string> sorted = Sorted();
    const std::vector<std::u16string> backwards(sorted.rbegin(), sorted.rend());
    std::vector<std::u16string> outwards;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::size_t half = sorted.size() / 2;
        // Alternates around the middle: five names give half = 2 and the indexes 2, 1, 3, 0, 4, so
        // each name is used once.
        outwards.push_back(sorted[i % 2 == 0 ? half + i / 2 : half - 1 - i / 2]);
    }
    for (const auto& adding : {sorted, backwards, outwards}) {
        const std::vector<std::u16string> box = AddAll(adding);
        ASSERT_EQ(box.size(), sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(Utf16ToUtf8(box[i]), Utf16ToUtf8(sorted[i])) << "entry " << i;
        }
    }
}

TEST(ComboSortTest, TakesCaseIgnoredCharactersAndLigaturesForOneText) {
    for (const auto& [a, b] : test::kComboEqualNames) {
        EXPECT_EQ(CompareWordSort(a, b), 0) << Utf16ToUtf8(a) << " / " << Utf16ToUtf8(b);
        EXPECT_EQ(CompareWordSort(b, a), 0) << Utf16ToUtf8(b) << " / " << Utf16ToUtf8(a);
    }
}

TEST(ComboSortTest, EqualTextGoesBeforeTheTwinTheSearchMeetsFirst) {
    const std::vector<std::u16string> box{u"A", u"b", u"C"};
    // "B" equals the entry "b" and goes in front of it; "D" is past the end, so the position is
    // the size, 3.
    EXPECT_EQ(SortedInsertPosition(box, u"B"), 1u);
    EXPECT_EQ(SortedInsertPosition(box, u"D"), 3u);
    EXPECT_EQ(SortedInsertPosition({}, u"x"), 0u);
    // Two twins: the search looks at entry 0 of two first, as the list box does.
    EXPECT_EQ(SortedInsertPosition({u"x", u"X"}, u"x"), 0u);
    EXPECT_EQ(SortedInsertPosition({u"a", u"x", u"X", u"X"}, u"x"), 1u);
}

}  // namespace
}  // namespace yx::ui
