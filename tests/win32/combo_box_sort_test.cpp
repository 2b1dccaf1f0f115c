// The order of a real CBS_SORT combo box, the judge of the portable sort that the worlds
// without one use: both are held to the same table of names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "tests/ui/combo_sort_names.h"

namespace yx::win32 {
namespace {

// Holds the shared table of names against what Windows itself does. The first test adds the names
// to a sorted combo box and reads them back by index; the second skips the control and asks
// CompareStringW about pairs that should count as equal. RealComboBox owns its window from
// construction to destruction, and since creation can fail, get() has to be checked before adding.
class RealComboBox {
  public:
    RealComboBox()
        : window_(CreateWindowExW(0, L"COMBOBOX", L"",
                                  WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS, 0, 0,
                                  200, 200, nullptr, nullptr, nullptr, nullptr)) {}
    // A copy would hold the same handle, and both destructors would destroy the window.
    RealComboBox(const RealComboBox&) = delete;
    RealComboBox& operator=(const RealComboBox&) = delete;
    ~RealComboBox() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }

    HWND get() const { return window_; }
    void Add(std::u16string_view text) {
        // The converted string is a temporary that lasts until SendMessageW returns, which is
        // after the box has handled the message.
        SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }
    std::vector<std::u16string> Items() const {
        std::vector<std::u16string> items;
        const LRESULT count = SendMessageW(window_, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // CB_GETLBTEXTLEN leaves out the terminator but CB_GETLBTEXT writes it, hence the
            // extra character. For "abc" the buffer holds 4, and the resize to the returned length
            // cuts it to 3.
            std::wstring text(
                static_cast<std::size_t>(SendMessageW(window_, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            text.resize(static_cast<std::size_t>(
                SendMessageW(window_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
            items.push_back(Narrow16(text));
        }
        return items;
    }

  private:
    HWND window_;
};

std::string Shown(std::u16string_view text) {
    std::string shown;
    for (char16_t c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        shown += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return shown;
}

TEST(ComboBoxSortTest, ARealBoxKeepsTheNamesInTheTablesOrderWhateverTheAddingOrder) {
    const std::vector<std::u16string> sorted(std::begin(test::kComboSortedNames),
                                             std::end(test::kComboSortedNames));
    // Two opposite adding orders, each into a fresh box, show that the result comes from sorting
    // and not from insertion.
    for (const bool backwards : {false, true}) {
        RealComboBox box;
        ASSERT_NE(box.get(), nullptr) << GetLastError();
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            box.Add(sorted[backwards ? sorted.size() - 1 - i : i]);
        }
        const std::vector<std::u16string> items = box.Items();
        // Stops the test on a count mismatch, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(items.size(), sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(Shown(items[i]), Shown(sorted[i])) << "entry " << i;
        }
    }
}

TEST(ComboBoxSortTest, TheLocaleTakesTheTablesPairsForOneText) {
    for (const auto& [a, b] : test::kComboEqualNames) {
        const std::wstring wideA = Wide(a);
        const std::wstring wideB = Wide(b);
        // The -1 lengths mean null-terminated strings. A failed call returns 0, which differs from
        // CSTR_EQUAL and so fails the check too.
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wideA.c_str(), -1,
                                 wideB.c_str(), -1),
                  CSTR_EQUAL)
            << Shown(a) << " / " << Shown(b);
    }
}

}  // namespace
}  // namespace yx::win32
