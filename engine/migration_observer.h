#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry.h"

namespace yx {

// Why a value was not carried.
enum class ValueSkipReason {
    kLargerThanBuffer,  // data over the 16000 bytes that pass through the session's buffer
    kNameTooLong,       // name does not fit 260 code units with its NUL
    kMissing,           // a value the catalogue names is not in the source key
    kReadFailed,        // the registry refused the read for another reason
    kWriteFailed,       // read, but the destination refused it
};

// A value carried or passed over. Key paths are relative to the profile being read or
// written (empty for the profile key itself); names are empty for the default value, and a
// name that could not be read is empty too. size is in bytes, 0 when unknown.
struct ValueEvent {
    std::u16string_view sourceKey;
    std::u16string_view destinationKey;
    std::u16string_view sourceName;
    std::u16string_view destinationName;
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    RegResult code = reg::kSuccess;
};

// Where a key path in a KeyEvent starts.
enum class KeyScope {
    kProfile,      // relative to the source or destination profile
    kCurrentUser,  // below HKEY_CURRENT_USER: the Profiles keys and the profiles themselves
};

struct KeyEvent {
    KeyScope scope = KeyScope::kProfile;
    std::u16string_view path;
    RegResult code = reg::kSuccess;
};

// Why a copy of support files did not happen or failed.
enum class CopyFailure {
    kDestinationNotCreated,  // the destination directory was missing and could not be made
    kCopyFailed,             // the copy itself reported a failure
};

// Why a support file that matched was not copied.
enum class FileSkipReason {
    kRunningCatalogue,  // it would replace "Migrate.xml" beside the running release's executable
};

// A support-file copy: source is a file, a directory or a pattern within one directory
// (Windows paths); destination is the directory it goes into.
struct FileEvent {
    std::u16string_view source;
    std::u16string_view destination;
    int code = 0;
};

// Told what the engine carried and what it passed over, with the reason, so that a front end
// can report and show progress. The engine itself reports nothing to the user; without an
// observer it behaves exactly the same.
class IMigrationObserver {
  public:
    IMigrationObserver() = default;
    IMigrationObserver(const IMigrationObserver&) = delete;
    IMigrationObserver& operator=(const IMigrationObserver&) = delete;
    virtual ~IMigrationObserver() = default;

    // The work of these item bits begins: one bit, or two when one copy carries both kinds of
    // hatch patterns or of line-type files. The menu bit begins twice, for its registry Root
    // and for its files.
    virtual void OnItemStarted(std::uint32_t /*items*/) {}
    virtual void OnValueCopied(const ValueEvent& /*event*/) {}
    virtual void OnValueSkipped(const ValueEvent& /*event*/, ValueSkipReason /*reason*/) {}
    // A key the catalogue or the profile walk needed is not there (or cannot be opened).
    virtual void OnSourceKeyMissing(const KeyEvent& /*event*/) {}
    virtual void OnDestinationKeyNotCreated(const KeyEvent& /*event*/) {}
    // One file written; destination is the file's own path. Worlds whose copy cannot tell
    // file by file report nothing here.
    virtual void OnFileCopied(const FileEvent& /*event*/) {}
    virtual void OnCopyFailed(const FileEvent& /*event*/, CopyFailure /*failure*/) {}
    // A match left where it was on purpose; destination is the file it would have replaced.
    virtual void OnFileSkipped(const FileEvent& /*event*/, FileSkipReason /*reason*/) {}
};

}  // namespace yx
