#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

// Paths of the files the product keeps for itself (journal, backups, bundles, locks), in the
// world's own form: UTF-16 Windows paths for Win32, the host's bytes for POSIX. These files
// live in the user's own directories, not in the settings being migrated, so they are never
// mapped through a drive table.
#if defined(_WIN32)
using OwnPath = std::u16string;
#else
using OwnPath = std::string;
#endif

// Who may read a file of our own: anyone the directory lets in, or its owner alone (a file
// holding a whole profile). On Win32 the file takes its folder's rights either way: the user's
// own folders admit only the user and the administrators.
enum class OwnReaders { kAnyone, kOwnerOnly };

// Success, or what went wrong in words fit for the user.
struct OwnStatus {
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// A value, or what went wrong; the value means something only when ok().
template <typename T>
struct OwnResult {
    T value{};
    std::string error;
    bool ok() const { return error.empty(); }
};

// A file this process has just created, open for writing. Closed when destroyed; Close says
// whether the last of it reached the file.
class IOwnFile {
  public:
    IOwnFile() = default;
    IOwnFile(const IOwnFile&) = delete;
    IOwnFile& operator=(const IOwnFile&) = delete;
    virtual ~IOwnFile() = default;

    virtual const OwnPath& Path() const = 0;
    // Writes every byte, or says why not.
    virtual OwnStatus Write(std::string_view bytes) = 0;
    // Makes what was written durable: it survives a crash of the system from here on.
    virtual OwnStatus Flush() = 0;
    virtual OwnStatus Close() = 0;
};

// One entry of a directory of our own, by its name alone.
struct OwnEntry {
    OwnPath name;
    bool isDirectory = false;  // a directory itself; a link to one is not
};

// Held until destroyed; its holder's process id is written beside it while it is held.
class IOwnLock {
  public:
    IOwnLock() = default;
    IOwnLock(const IOwnLock&) = delete;
    IOwnLock& operator=(const IOwnLock&) = delete;
    virtual ~IOwnLock() = default;
};

struct OwnLockResult {
    std::unique_ptr<IOwnLock> lock;  // set when taken
    // Another process held it for the whole wait, and the process its pid file names, when
    // that one still runs (a holder that was killed leaves a pid file naming no one).
    bool held = false;
    std::optional<std::uint32_t> holder;
    std::string error;  // why it was not taken
};

// The operating system's services for files of our own. Whoever owns the directory we write in
// may have planted a file or a link under any name we use, so nothing is ever opened through
// a link or over something already there.
class IOwnFiles {
  public:
    IOwnFiles() = default;
    IOwnFiles(const IOwnFiles&) = delete;
    IOwnFiles& operator=(const IOwnFiles&) = delete;
    virtual ~IOwnFiles() = default;

    // Creates path, which must not exist: a file, a directory, a link or a dangling link there
    // is an error, and a link is never followed.
    virtual OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) = 0;
    // Creates a new file with a fresh random name beside path ("<path>.yxmigrate-XXXXXX"), for
    // a temporary that replaces path or is removed.
    virtual OwnResult<std::unique_ptr<IOwnFile>> CreateUniqueBeside(const OwnPath& path,
                                                                    OwnReaders readers) = 0;
    // Puts replacement in the place of target in one step, durably: a reader sees the old
    // file or the new one, never neither, and one that has the old open keeps reading it.
    // A link at target is replaced, not followed.
    virtual OwnStatus Replace(const OwnPath& target, const OwnPath& replacement) = 0;
    // Makes the entries of directory (files created, replaced or removed in it) durable.
    virtual OwnStatus SyncDirectory(const OwnPath& directory) = 0;
    // Removes a file; a link is removed, not what it names. A directory is refused.
    virtual OwnStatus Remove(const OwnPath& path) = 0;

    // Makes directory path, which must not exist (a link there is an error and is never
    // followed); its parent must. For POSIX only the owner may enter it.
    virtual OwnStatus MakeDirectory(const OwnPath& path) = 0;
    // The entries of directory, "." and ".." left out, in no set order. A link at directory
    // is refused.
    virtual OwnResult<std::vector<OwnEntry>> List(const OwnPath& directory) = 0;
    // Removes directory and everything below it; a link met on the way is removed itself,
    // never what it names, and a link at directory is refused.
    virtual OwnStatus RemoveTree(const OwnPath& directory) = 0;
    // The whole of the file at path, a link not followed, when it holds no more than limit
    // bytes; a larger one is an error.
    virtual OwnResult<std::string> ReadSmallFile(const OwnPath& path, std::size_t limit) = 0;

    // Takes the user's lock, its pid file in directory, waiting no longer than wait (not at all
    // for zero). Within one process, taking it again while it is held succeeds at once.
    virtual OwnLockResult TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) = 0;
    // The running process the lock's pid file in directory names; nothing otherwise.
    virtual std::optional<std::uint32_t> LockHolder(const OwnPath& directory) = 0;

    // Who owns what is at path (for POSIX a link itself; Win32 asks by name, which follows
    // it), and who this process runs as, in one form so that they compare: a uid in decimal
    // for POSIX, an SID as text ("S-1-5-21-…") for Win32.
    virtual OwnResult<std::string> Owner(const OwnPath& path) = 0;
    virtual OwnResult<std::string> CurrentUser() = 0;
};

}  // namespace yx
