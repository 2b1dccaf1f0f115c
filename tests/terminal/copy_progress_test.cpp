// The progress line's words: counts grouped by thousands, both byte counts in the unit of the
// total, and totals that never fall below what was done.
#include "host/yxmigrate/run/copy_progress.h"

#include <gtest/gtest.h>

namespace yx::cli {
namespace {

TEST(CopyProgressTest, SaysHowFarAlongTheCopyIs) {
    CopyTotals sevenItems;
    sevenItems.items = 7;
    sevenItems.files = 2000;
    sevenItems.bytes = 100 * 1024 * 1024;
    CopyTotals small;
    small.items = 2;
    small.files = 3;
    small.bytes = 900;
    // The expected totals are held by pointer so that a row can go without them.
    const struct {
        const char* name;
        // The last two numbers are the files and bytes done. 50541363 bytes divided by 1048576 is
        // 48.2 MB, while 1000 bytes against the same total round to 0.0 MB.
        CarriedTotals done;
        // An item of 0 is shown as item 1 when there are totals. An item, file or byte count above
        // its total raises that total: 1200 of 900 bytes becomes 1.2 of 1.2 KB, the unit following
        // the raised figure.
        int item;
        // With nullptr only files and bytes done are shown.
        const CopyTotals* expected;
        const char* shown;
    } cases[] = {
        {"against the totals",
         {0, 0, 0, 1204, 50541363},
         3,
         &sevenItems,
         "Copying files: item 3 of 7, 1,204 of 2,000 files, 48.2 of 100.0 MB"},
        {"a small part of a large total",
         {0, 0, 0, 1, 1000},
         1,
         &sevenItems,
         "Copying files: item 1 of 7, 1 of 2,000 files, 0.0 of 100.0 MB"},
        {"bytes alone",
         {0, 0, 0, 1, 10},
         1,
         &small,
         "Copying files: item 1 of 2, 1 of 3 files, 10 of 900 bytes"},
        {"more than foreseen",
         {0, 0, 0, 4, 1200},
         3,
         &small,
         "Copying files: item 3 of 3, 4 of 4 files, 1.2 of 1.2 KB"},
        {"before any item began",
         {0, 0, 0, 1, 10},
         0,
         &small,
         "Copying files: item 1 of 2, 1 of 3 files, 10 of 900 bytes"},
        {"without totals", {0, 0, 0, 12345, 2048}, 0, nullptr, "Copying files: 12,345 (2.0 KB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressText(c.done, c.item, c.expected), c.shown);
    }
}

}  // namespace
}  // namespace yx::cli
