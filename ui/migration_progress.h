#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/migration_observer.h"
#include "platform/module_services.h"

namespace yx {

// How far a running migration has come, for the line the dialog shows meanwhile: the items
// begun out of those chosen, and the files written where the world tells of them. Every event
// goes on to the observer it wraps, unchanged. Told on the thread that runs the migration and
// read on the dialog's, so the counts are atomic.
class CMigrationProgress final : public IMigrationObserver {
  public:
    CMigrationProgress(std::uint32_t itemMask, IMigrationObserver* next)
        : m_dwChosen(itemMask & 0x7FFu), m_next(next) {}

    void OnItemStarted(std::uint32_t items) override;
    void OnFileCopied(const FileEvent& event) override;
    void OnValueCopied(const ValueEvent& event) override;
    void OnValueSkipped(const ValueEvent& event, ValueSkipReason reason) override;
    void OnSourceKeyMissing(const KeyEvent& event) override;
    void OnDestinationKeyNotCreated(const KeyEvent& event) override;
    void OnCopyFailed(const FileEvent& event, CopyFailure failure) override;
    void OnFileSkipped(const FileEvent& event, FileSkipReason reason) override;

    // "Migrating Font files (item 5 of 9)", with a second line of the files copied once
    // there are any; the texts from the resource module in force. Empty until an item begins.
    std::u16string Text(IModuleServices& modules) const;

  private:
    const std::uint32_t m_dwChosen;
    IMigrationObserver* const m_next;
    std::atomic<std::uint32_t> m_dwBegun{0};
    std::atomic<std::uint32_t> m_dwCurrent{0};
    std::atomic<std::uint64_t> m_nFiles{0};
};

}  // namespace yx
