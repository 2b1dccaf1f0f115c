/*
 * Counts a migration's progress on one thread and words it on another. The handlers for started
 * items and copied files update atomics, then hand the event to the wrapped observer when there is
 * one; the other events are handed on uncounted. Text builds the line from those atomics without a
 * lock, so the order of stores and loads matters.
 */
#include "ui/migration_progress.h"

#include <bit>

#include "common/format_text.h"
#include "res/builtin_texts.h"
#include "res/text_ids.h"
#include "ui/dialog_items.h"

namespace yx {
namespace {

// A text of the library's own, from the module in force, else the library's English.
std::u16string OwnText(IModuleServices& modules, std::uint32_t id) {
    if (auto text = modules.LoadText(id)) {
        return *text;
    }
    return std::u16string(BuiltinText(id).value_or(u""));
}

std::u16string Number(std::uint64_t value) {
    // Decimal digits are ASCII, so widening them one by one yields valid UTF-16.
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

}  // namespace

void CMigrationProgress::OnItemStarted(std::uint32_t items) {
    // Bits are gathered rather than starts, so an item started twice counts once, and masking
    // keeps the begun number from passing the chosen one. Because this precedes the store to
    // m_dwCurrent, which Text loads first, a chosen item is already counted when it is named.
    m_dwBegun.fetch_or(items & m_dwChosen);
    m_dwCurrent = items;
    if (m_next != nullptr) {
        m_next->OnItemStarted(items);
    }
}

void CMigrationProgress::OnFileCopied(const FileEvent& event) {
    ++m_nFiles;
    if (m_next != nullptr) {
        m_next->OnFileCopied(event);
    }
}

void CMigrationProgress::OnValueCopied(const ValueEvent& event) {
    if (m_next != nullptr) {
        m_next->OnValueCopied(event);
    }
}

void CMigrationProgress::OnValueSkipped(const ValueEvent& event, ValueSkipReason reason) {
    if (m_next != nullptr) {
        m_next->OnValueSkipped(event, reason);
    }
}

void CMigrationProgress::OnSourceKeyMissing(const KeyEvent& event) {
    if (m_next != nullptr) {
        m_next->OnSourceKeyMissing(event);
    }
}

void CMigrationProgress::OnDestinationKeyNotCreated(const KeyEvent& event) {
    if (m_next != nullptr) {
        m_next->OnDestinationKeyNotCreated(event);
    }
}

void CMigrationProgress::OnCopyFailed(const FileEvent& event, CopyFailure failure) {
    if (m_next != nullptr) {
        m_next->OnCopyFailed(event, failure);
    }
}

void CMigrationProgress::OnFileSkipped(const FileEvent& event, FileSkipReason reason) {
    if (m_next != nullptr) {
        m_next->OnFileSkipped(event, reason);
    }
}

std::u16string CMigrationProgress::Text(IModuleServices& modules) const {
    const std::uint32_t current = m_dwCurrent;
    if (current == 0) {
        return {};
    }
    // The items in the tree's order; both kinds of a file when one copy takes them together.
    std::u16string names;
    for (const DialogItem& item : kDialogItems) {
        if (item.bit != 0 && (current & item.bit) != 0) {
            if (!names.empty()) {
                names += u", ";
            }
            names += OwnText(modules, item.textId);
        }
    }
    // With 0x7 chosen, starts of 0x1 and then 0x6 give 3 of 3: one start covering two items adds
    // two.
    std::u16string text =
        FormatWithStrings(OwnText(modules, text::kProgressItem),
                          {names, Number(static_cast<unsigned>(std::popcount(m_dwBegun.load()))),
                           Number(static_cast<unsigned>(std::popcount(m_dwChosen)))});
    // One load serves both the test and the number shown, so a file copied in between cannot make
    // them differ.
    if (const std::uint64_t files = m_nFiles; files != 0) {
        text += u'\n';
        text += FormatWithStrings(OwnText(modules, text::kProgressFiles), {Number(files)});
    }
    return text;
}

}  // namespace yx
