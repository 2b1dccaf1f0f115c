#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/migration_observer.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/forwarding_registry.h"

namespace yx::exe {

// What a call refused because the run was asked to stop gives: ERROR_CANCELLED.
inline constexpr int kStopped = 1223;

// The migration's registry, which starts no further change once stop is set: every call but
// CloseKey is refused from then on, and an enumeration is over, so that the library's walk
// ends at once. Whether a change went through is kept, for the run to tell.
class StoppingRegistry final : public ForwardingRegistry {
  public:
    StoppingRegistry(IRegistry& inner, const std::atomic<bool>& stop)
        : ForwardingRegistry(inner), stop_(stop) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override;
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override;
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

    bool Changed() const { return changed_; }

  private:
    RegResult Written(RegResult result);

    const std::atomic<bool>& stop_;
    bool changed_ = false;
};

// The migration's files, below its backup, copied one at a time so that the copy starts no
// further file once stop is set (the one being written is finished): a copy then gives
// kStopped, and no directory is made. Whether a change went through is kept, for the run to
// tell.
class StoppingFileSystem final : public ForwardingFileSystem {
  public:
    StoppingFileSystem(IFileSystem& inner, const std::atomic<bool>& stop)
        : ForwardingFileSystem(inner), stop_(stop) {}

    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    // What the backup below the migration does around a copy is never refused.
    bool SetModifiedTime(std::u16string_view path, std::int64_t modified) override {
        changed_ = true;
        return Inner().SetModifiedTime(path, modified);
    }
    bool RemoveFile(std::u16string_view path) override {
        changed_ = true;
        return Inner().RemoveFile(path);
    }
    bool RemoveEmptyDirectory(std::u16string_view path) override {
        changed_ = true;
        return Inner().RemoveEmptyDirectory(path);
    }

    bool Changed() const { return changed_; }

  private:
    bool Stopped() const { return stop_.load(); }

    const std::atomic<bool>& stop_;
    bool changed_ = false;
};

// Tells another observer everything, and passes each item's start by StopPoint("item").
class ItemSteps final : public IMigrationObserver {
  public:
    explicit ItemSteps(IMigrationObserver& inner) : inner_(inner) {}

    void OnItemStarted(std::uint32_t items) override;
    void OnValueCopied(const ValueEvent& event) override { inner_.OnValueCopied(event); }
    void OnValueSkipped(const ValueEvent& event, ValueSkipReason reason) override {
        inner_.OnValueSkipped(event, reason);
    }
    void OnSourceKeyMissing(const KeyEvent& event) override { inner_.OnSourceKeyMissing(event); }
    void OnDestinationKeyNotCreated(const KeyEvent& event) override {
        inner_.OnDestinationKeyNotCreated(event);
    }
    void OnFileCopied(const FileEvent& event) override { inner_.OnFileCopied(event); }
    void OnCopyFailed(const FileEvent& event, CopyFailure failure) override {
        inner_.OnCopyFailed(event, failure);
    }
    void OnFileSkipped(const FileEvent& event, FileSkipReason reason) override {
        inner_.OnFileSkipped(event, reason);
    }

  private:
    IMigrationObserver& inner_;
};

}  // namespace yx::exe
