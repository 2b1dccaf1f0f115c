#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/report/byte_count.h"
#include "command/report/migration_report.h"
#include "host/yxmigrate/run/copy_totals.h"

namespace yx::cli {

// A one-line account of the files copied so far, redrawn in place on a terminal at most a few
// times a second, and cleared when the copying is over: against the totals when they are
// known ("Copying files: item 3 of 7, 1,204 of 2,000 files, 48.2 of 100.0 MB"), else a count.
// Silent when the stream is not a terminal, or a terminal that cannot redraw a line, so that
// logs and pipes get the report alone and never an escape sequence.
class CopyProgress {
  public:
    explicit CopyProgress(std::FILE* terminal);
    ~CopyProgress() { Finish(); }
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    // Whether anything will be shown: totals are worth working out only then.
    bool Active() const { return terminal_ != nullptr; }
    void Expect(CopyTotals totals);
    // destination: the file just written, which tells the item it belongs to.
    void Update(const CarriedTotals& totals, std::u16string_view destination);
    void Finish();

  private:
    std::FILE* terminal_;
    std::string carriageReturn_;
    std::string clearToEnd_;
    std::optional<CopyTotals> expected_;
    // The items files have landed for so far.
    std::vector<bool> itemsSeen_;
    int itemsBegun_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The progress line's text, without the means of redrawing it: item is how many items have
// begun (0 before the first file), expected the totals when known.
std::string ProgressText(const CarriedTotals& done, int item, const CopyTotals* expected);

}  // namespace yx::cli
