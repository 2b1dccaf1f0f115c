#pragma once

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/write_guard.h"

namespace yx::posix {
class DirectoryListings;
}

namespace yx {

// The Windows file operations the library uses, over host directories named by a drive
// table. Every path component is found without regard to letter case (the exact spelling
// wins when several names differ only in case) and new names are kept as written, as on
// Windows. Copies go through the kernel's fast paths (reflink, copy_file_range) and keep
// modification times and permission bits; a same-named file is replaced, even a read-only
// one, by renaming the finished copy over it. The files of a tree are written by a few
// threads at once (no more than the CPUs the process may use), and everything the copy tells
// and decides comes in the order one thread would have met it.
// A copy that replaces a file is written beside it under a name of this form (".yxcopy-" and
// six characters) and renamed over it when complete; a process killed on the way leaves it.
// Where the write guard refuses a folder (a drive on / or the home directory, a link into the
// home directory), nothing is made or copied into it: the copy goes on with the rest and fails
// with 5 (access denied), CreateDirectory gives false, and TakeRefusal tells why. Reads go
// anywhere.
bool IsCopyTemporaryName(std::string_view name);

class PosixFileSystem final : public IFileSystem {
  public:
    explicit PosixFileSystem(DriveTable drives, WriteGuard guard = WriteGuard());
    ~PosixFileSystem() override;

    // While one lives, each host directory is read once and its listing kept, with what this
    // file system itself puts into it; a change made by anything else in the meantime goes
    // unseen. A run that alone changes the prefix may hold one for its whole length; every
    // shell copy holds one for its own.
    class ListingScope {
      public:
        ListingScope(const ListingScope&) = delete;
        ListingScope& operator=(const ListingScope&) = delete;
        ~ListingScope();

      private:
        friend class PosixFileSystem;
        explicit ListingScope(PosixFileSystem& owner);
        PosixFileSystem& owner_;
    };
    [[nodiscard]] ListingScope KeepListings() { return ListingScope(*this); }

    bool PathExists(std::u16string_view path) override;
    bool IsDirectory(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;
    // The file itself, a link not followed: what a backup's stamp of it records.
    std::optional<FileStatus> StatusOf(std::u16string_view path) override;
    // The link itself where one stands at path. Refused while listings are kept, which they
    // would leave behind, and where writes are refused.
    bool SetModifiedTime(std::u16string_view path, std::int64_t modified) override;
    bool RemoveFile(std::u16string_view path) override;
    bool RemoveEmptyDirectory(std::u16string_view path) override;

    // The file a shell copy has just written, as the copy left it: given while the copy's
    // onFileCopied runs for it (nothing otherwise), so that whoever hears of the file need not
    // look it up again.
    struct CopiedFile {
        std::u16string_view windowsPath;
        std::string_view hostPath;
        struct stat status;
        std::string_view digest;  // of its bytes, when DigestCopies asked for it
    };
    const CopiedFile* FileBeingReported() const { return reported_; }

    // Once *stop is set, the file system makes nothing new: a shell copy starts no further
    // file (those being written are finished and told of, those not begun are left) and
    // gives ERROR_CANCELLED, and no directory is created. The flag may be set from a signal
    // handler or another thread; it must outlive the file system, or be cleared by nullptr.
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }
    // Whether each file copied is also digested, on the thread that copies it, for the
    // copied-file report.
    void DigestCopies(bool digest) { digestCopies_ = digest; }
    bool Stopping() const { return stop_ != nullptr && stop_->load(); }

    // The host path that an existing Windows path names now, or nothing.
    std::optional<std::string> HostPathOf(std::u16string_view windowsPath) const;
    // The host path of a file about to be changed or removed; nothing when it may not be.
    std::optional<std::string> ChangeablePath(std::u16string_view path);
    const DriveTable& Drives() const { return drives_; }

    // Why nothing may be written into the folder a Windows path names (or, where it is
    // missing, the folder it would be made in), as a sentence naming the place and its drive;
    // nothing when it may. Layers that plan a copy before making it ask this.
    std::optional<std::string> WriteRefusal(std::u16string_view windowsDirectory) const;
    // Why the last CreateDirectory or ShellCopy refused a folder, given once: empty when it
    // refused none.
    std::string TakeRefusal() { return std::exchange(refusal_, std::string()); }

  private:
    // The host name of `name` in `directory`, from the kept listing while a scope lives.
    std::optional<std::string> Find(const std::string& directory, std::u16string_view name) const;

    DriveTable drives_;
    WriteGuard guard_;
    std::string refusal_;
    int scopes_ = 0;
    // Present while a ListingScope lives; lookups that are logically const fill it.
    mutable std::unique_ptr<posix::DirectoryListings> listings_;
    const CopiedFile* reported_ = nullptr;
    const std::atomic<bool>* stop_ = nullptr;
    bool digestCopies_ = false;
};

}  // namespace yx
