/*
 * Draws and clears the one-line copy progress on a terminal. Expect may supply planned totals
 * beforehand; Update then maps each destination to its planned item, counts items as they begin
 * and redraws the line unless the last redraw is too recent. Finish wipes the line, and
 * ProgressText builds the wording without touching the terminal.
 */
#include "host/yxmigrate/run/copy_progress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "command/report/byte_count.h"
#include "platform/terminal/terminal_kind.h"

namespace yx::cli {
namespace {

// 1204 as "1,204".
std::string Grouped(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in "1204" at i =
        // 1, with three left. The i > 0 test keeps "204" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(digits[i]);
    }
    return grouped;
}

}  // namespace

std::string ProgressText(const CarriedTotals& done, int item, const CopyTotals* expected) {
    if (expected == nullptr) {
        return "Copying files: " + Grouped(done.files) + " (" + ByteCount(done.fileBytes) + ")";
    }
    // A file no rehearsal foresaw still counts: the totals never fall below what was done.
    const std::uint64_t files = std::max(expected->files, done.files);
    const std::uint64_t bytes = std::max(expected->bytes, done.fileBytes);
    const int items = std::max(expected->items, item);
    // The unit is chosen from the larger figure and used for both, so that the two amounts can be
    // compared directly.
    const int unit = ByteUnit(bytes);
    // Before the first file item is 0, which is shown as 1; the same floor applies to the total.
    return "Copying files: item " + std::to_string(std::max(item, 1)) + " of " +
           std::to_string(std::max(items, 1)) + ", " + Grouped(done.files) + " of " +
           Grouped(files) + (files == 1 ? " file, " : " files, ") +
           InByteUnit(done.fileBytes, unit) + " of " + InByteUnit(bytes, unit) + " " +
           ByteUnitName(unit);
}

CopyProgress::CopyProgress(std::FILE* terminal) : terminal_(nullptr) {
    if (terminal == nullptr) {
        return;
    }
    const terminal::TerminalKind kind = terminal::KindOf(::fileno(terminal));
    if (kind.isTerminal && !kind.carriageReturn.empty() && !kind.clearToEnd.empty()) {
        terminal_ = terminal;
        carriageReturn_ = kind.carriageReturn;
        clearToEnd_ = kind.clearToEnd;
    }
}

void CopyProgress::Expect(CopyTotals totals) {
    // One flag per planned item, so an index from ItemOf fits. This has to come before totals is
    // moved from.
    itemsSeen_.assign(static_cast<std::size_t>(totals.items), false);
    expected_ = std::move(totals);
}

void CopyProgress::Update(const CarriedTotals& totals, std::u16string_view destination) {
    if (terminal_ == nullptr) {
        return;
    }
    if (expected_) {
        // Items are counted ahead of the time check below; otherwise an item whose files all land
        // between two redraws would be missed.
        const int item = expected_->ItemOf(destination);
        if (item >= 0 && !itemsSeen_[static_cast<std::size_t>(item)]) {
            itemsSeen_[static_cast<std::size_t>(item)] = true;
            ++itemsBegun_;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    shown_ = true;
    const std::string text = ProgressText(totals, itemsBegun_, expected_ ? &*expected_ : nullptr);
    std::fprintf(terminal_, "%s%s%s", carriageReturn_.c_str(), clearToEnd_.c_str(), text.c_str());
    std::fflush(terminal_);
}

// Does nothing when no line is showing, so the destructor may call it again after an explicit
// call. shown_ is set only after Update has found a terminal, hence no null check here.
void CopyProgress::Finish() {
    if (shown_) {
        std::fprintf(terminal_, "%s%s", carriageReturn_.c_str(), clearToEnd_.c_str());
        std::fflush(terminal_);
        shown_ = false;
    }
}

}  // namespace yx::cli
