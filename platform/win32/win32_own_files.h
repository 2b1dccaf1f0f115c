#pragma once

#include "platform/own_files.h"

namespace yx {

// Own files through Win32: CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT, FlushFileBuffers,
// MoveFileExW with MOVEFILE_WRITE_THROUGH, and the user's lock as a named mutex in the
// session's namespace with a pid file beside it (".yxmigrate.lock.pid"), since Wine cannot
// name a mutex's owner.
class Win32OwnFiles final : public IOwnFiles {
  public:
    // mutexName is the lock's name; one other than the command's keeps tests apart from it.
    explicit Win32OwnFiles(std::u16string mutexName = u"Local\\YxMiglib.Migrate");

    OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) override;
    OwnResult<std::unique_ptr<IOwnFile>> CreateUniqueBeside(const OwnPath& path,
                                                            OwnReaders readers) override;
    OwnStatus Replace(const OwnPath& target, const OwnPath& replacement) override;
    // FlushFileBuffers on the directory opened with FILE_FLAG_BACKUP_SEMANTICS where the
    // system takes it; where it refuses (real Windows for a handle without write access, some
    // file systems) it is a no-op: MoveFileExW's write-through already made a replacement last.
    OwnStatus SyncDirectory(const OwnPath& directory) override;
    // A dangling host link under Wine is invisible to Win32 and is told of as nothing there.
    OwnStatus Remove(const OwnPath& path) override;
    // Entries are deleted as Remove deletes a file: a host link under Wine by a file of our
    // own renamed over it first.
    OwnStatus MakeDirectory(const OwnPath& path) override;
    OwnResult<std::vector<OwnEntry>> List(const OwnPath& directory) override;
    OwnStatus RemoveTree(const OwnPath& directory) override;
    OwnResult<std::string> ReadSmallFile(const OwnPath& path, std::size_t limit) override;
    // Gives the plain file at existing the name link too, by CreateHardLinkW: the same bytes
    // under two names on one volume, none copied. A link, a directory or another volume is
    // refused.
    OwnStatus Link(const OwnPath& existing, const OwnPath& link);
    // The mutex belongs to the thread that took it: the lock must be let go on that thread.
    OwnLockResult TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) override;
    std::optional<std::uint32_t> LockHolder(const OwnPath& directory) override;
    // The owner SID by GetNamedSecurityInfoW, which asks about what a link names.
    OwnResult<std::string> Owner(const OwnPath& path) override;
    OwnResult<std::string> CurrentUser() override;

  private:
    std::u16string mutexName_;
};

}  // namespace yx
