#pragma once

#include "platform/own_files.h"

namespace yx::posix {

// Own files over the command's own-file helpers (O_EXCL | O_NOFOLLOW, fsync, rename) and its
// prefix lock (an flock on ".yxmigrate.lock" in the directory, the holder's pid beside it).
class PosixOwnFiles final : public IOwnFiles {
  public:
    OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) override;
    OwnResult<std::unique_ptr<IOwnFile>> CreateUniqueBeside(const OwnPath& path,
                                                            OwnReaders readers) override;
    OwnStatus Replace(const OwnPath& target, const OwnPath& replacement) override;
    OwnStatus SyncDirectory(const OwnPath& directory) override;
    OwnStatus Remove(const OwnPath& path) override;
    OwnStatus MakeDirectory(const OwnPath& path) override;
    OwnResult<std::vector<OwnEntry>> List(const OwnPath& directory) override;
    OwnStatus RemoveTree(const OwnPath& directory) override;
    OwnResult<std::string> ReadSmallFile(const OwnPath& path, std::size_t limit) override;
    OwnLockResult TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) override;
    std::optional<std::uint32_t> LockHolder(const OwnPath& directory) override;
    OwnResult<std::string> Owner(const OwnPath& path) override;
    OwnResult<std::string> CurrentUser() override;
};

}  // namespace yx::posix
