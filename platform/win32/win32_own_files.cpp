/*
 * Makes, replaces, lists, reads and removes files through Win32, and keeps one run at a time with
 * a named mutex. New content goes into a uniquely named file beside its target, is written and
 * closed, and is then moved over the target in one step. TakeLock looks through the process-wide
 * list of held locks first; else it waits for the mutex and publishes the pid by that same
 * write-and-move path, which LockHolder reads back when a wait times out. Failures come back as
 * sentences built from the thread's last error, so that code must be taken before another Win32
 * call replaces it.
 */
#include "platform/win32/win32_own_files.h"

// clang-format off
#include "platform/win32/windows_api.h"
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
// clang-format on

#include <mutex>
#include <vector>

#include "common/utf.h"
#include "platform/win32/long_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace yx {
namespace {

// Null is the failure value of CreateMutexW, OpenProcess and OpenProcessToken. CreateFileW fails
// with INVALID_HANDLE_VALUE instead, so file handles are kept in UniqueFile and not in this type.
struct KernelTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelTraits>;

// For memory the system allocates and the caller must give back with LocalFree: the text from
// ConvertSidToStringSidW and the descriptor from GetNamedSecurityInfoW.
struct LocalTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { LocalFree(handle); }
};
using UniqueLocal = UniqueHandle<LocalTraits>;

constexpr char16_t kAlphabet[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::u16string_view kTemporaryMark = u".yxmigrate-";
constexpr std::u16string_view kPidFileName = u"\\.yxmigrate.lock.pid";

std::string Text(const std::u16string& path) { return Utf16ToUtf8(path); }

// The words finish a sentence that the caller began. A code without a phrase is told by number:
// ERROR_INVALID_PARAMETER gives "Windows error 87".
std::string Why(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "something is there already";
        case ERROR_FILE_NOT_FOUND:
            return "it does not exist";
        case ERROR_PATH_NOT_FOUND:
            return "its directory does not exist";
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_SHARING_VIOLATION:
            return "another program has it open";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        default:
            return "Windows error " + std::to_string(code);
    }
}

// The default argument is evaluated where Failure is called, so it picks up the error of the call
// just before. Where other work comes in between, the caller saves the code and passes it in.
// Error 2 on reading C:\a gives "cannot read C:\a: it does not exist".
std::string Failure(const std::string& what, const std::u16string& path,
                    DWORD code = GetLastError()) {
    return "cannot " + what + " " + Text(path) + ": " + Why(code);
}

// Six characters from the system's generator: a name the directory's owner cannot guess and
// plant first.
std::u16string RandomSuffix() {
    unsigned char bytes[6] = {};
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::u16string suffix(sizeof bytes, u'x');
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // std::size counts the terminating null, so one is taken off to leave 62 characters. A
        // byte of 255 gives 255 % 62 = 7, the letter 'h'.
        suffix[i] = kAlphabet[bytes[i] % (std::size(kAlphabet) - 1)];
    }
    return suffix;
}

// An open file together with the name it was created under. Path() keeps telling that first name,
// even after Replace has moved the file elsewhere.
class Win32OwnFile final : public IOwnFile {
  public:
    Win32OwnFile(UniqueFile file, std::u16string path)
        : file_(std::move(file)), path_(std::move(path)) {}

    const OwnPath& Path() const override { return path_; }

    OwnStatus Write(std::string_view bytes) override {
        if (!file_) {
            return {"cannot write " + Text(path_) + ": it is closed"};
        }
        // WriteFile takes a 32-bit length, so the bytes go in pieces of at most 1 GiB: 2.5 GiB
        // take at least three calls. A short write just moves the view on by what was written.
        // Zero bytes written counts as a failure, since the loop would otherwise never end. An
        // empty view succeeds without a call.
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
                return {Failure("write", path_)};
            }
            bytes.remove_prefix(written);
        }
        return {};
    }

    OwnStatus Flush() override {
        if (!file_) {
            return {"cannot flush " + Text(path_) + ": it is closed"};
        }
        if (!FlushFileBuffers(file_.get())) {
            return {Failure("flush", path_)};
        }
        return {};
    }

    OwnStatus Close() override {
        // release() gives the handle up before CloseHandle, so it is closed once even when closing
        // fails. A second Close finds no handle and succeeds, while Write and Flush then answer
        // that the file is closed.
        if (file_ && !CloseHandle(file_.release())) {
            return {Failure("close", path_)};
        }
        return {};
    }

  private:
    UniqueFile file_;
    std::u16string path_;
};

// The process's hold of one lock: the mutex, taken once, and the pid file it wrote.
struct HeldLock {
    // The mutex name, by which TakeLock finds a lock this process already holds.
    std::u16string name;
    UniqueKernelHandle mutex;
    std::u16string pidPath;  // empty until written

    HeldLock() = default;
    // A copy would delete the pid file and release the mutex a second time.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // The pid file goes while the mutex is still ours: the next holder writes its own.
    ~HeldLock() {
        // Empty when WritePidFile failed; then there is no file of ours to delete.
        if (!pidPath.empty()) {
            DeleteFileW(FilePath(pidPath).c_str());
        }
        // A mutex still set here has been taken. TakeLock resets it on each path where the wait
        // did not give it ownership, so nothing unowned is released.
        if (mutex) {
            ReleaseMutex(mutex.get());
        }
    }
};

// The locks this process holds, kept as weak pointers so that the list itself never keeps a lock
// alive. The struct's mutex guards the vector and is not the lock between processes.
struct HeldLocks {
    std::mutex mutex;
    std::vector<std::weak_ptr<HeldLock>> locks;
};

// One list for the whole process, so that separate Win32OwnFiles objects with the same mutex name
// share a hold.
HeldLocks& Locks() {
    static HeldLocks held;
    return held;
}

// The caller's token. Several may share one HeldLock; destroying the last of them deletes the pid
// file and releases the mutex.
class Win32OwnLock final : public IOwnLock {
  public:
    explicit Win32OwnLock(std::shared_ptr<HeldLock> held) : held_(std::move(held)) {}

  private:
    std::shared_ptr<HeldLock> held_;
};

// CREATE_NEW makes the existence check and the creation one step: a name already in use fails,
// whatever it names. The error is stored in code at once, for callers that test it or report it
// later.
UniqueFile CreateExclusive(const std::u16string& path, DWORD* code) {
    // No FILE_SHARE_WRITE: the file is ours to write. Delete sharing lets it be replaced
    // or removed while open, as a temporary is.
    UniqueFile file(CreateFileW(FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    *code = file ? ERROR_SUCCESS : GetLastError();
    return file;
}

// Written under a fresh name and moved into place, so that a reader never sees half of it and
// a link planted under the name is replaced, not followed. One that cannot be written only
// leaves the holder unnamed.
void WritePidFile(Win32OwnFiles& files, HeldLock& lock, const std::u16string& pidPath) {
    OwnResult<std::unique_ptr<IOwnFile>> file =
        files.CreateUniqueBeside(pidPath, OwnReaders::kAnyone);
    if (!file.ok()) {
        return;
    }
    const std::u16string temporary = file.value->Path();
    // The file holds the pid in decimal and a newline, as "4321\n", the form LockHolder parses. If
    // Write fails, Close is skipped and the handle is still open at the DeleteFileW below; that
    // works because the file was opened with delete sharing.
    const bool written = file.value->Write(std::to_string(GetCurrentProcessId()) + "\n").ok() &&
                         file.value->Close().ok();
    if (!written || !files.Replace(pidPath, temporary).ok()) {
        DeleteFileW(FilePath(temporary).c_str());
        return;
    }
    // Set only once the file is in place, since ~HeldLock deletes whatever this names.
    lock.pidPath = pidPath;
}

// The SID in its string form, such as S-1-5-18, or nothing when it cannot be converted.
std::optional<std::string> SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        return std::nullopt;
    }
    const UniqueLocal owned(text);
    return Utf16ToUtf8(Narrow16(text));
}

}  // namespace

Win32OwnFiles::Win32OwnFiles(std::u16string mutexName) : mutexName_(std::move(mutexName)) {}

OwnResult<std::unique_ptr<IOwnFile>> Win32OwnFiles::CreateNew(const OwnPath& path) {
    DWORD code = 0;
    UniqueFile file = CreateExclusive(path, &code);
    if (!file) {
        return {nullptr, Failure("create", path, code)};
    }
    return {std::make_unique<Win32OwnFile>(std::move(file), path), {}};
}

OwnResult<std::unique_ptr<IOwnFile>> Win32OwnFiles::CreateUniqueBeside(const OwnPath& path,
                                                                       OwnReaders) {
    // A hundred names taken in a row means someone fills the directory on purpose.
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The suffix goes on the full path, so a.ini becomes something like a.ini.yxmigrate-k3Zp0Q
        // in the same directory. That keeps it on the target's volume, where Replace can rename
        // it.
        std::u16string name = path + std::u16string(kTemporaryMark) + RandomSuffix();
        UniqueFile file = CreateExclusive(name, &code);
        if (file) {
            return {std::make_unique<Win32OwnFile>(std::move(file), std::move(name)), {}};
        }
        // Only a name already taken is worth another try; another error would most likely come
        // back each time.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return {nullptr, Failure("create a file beside", path, code)};
}

OwnStatus Win32OwnFiles::Replace(const OwnPath& target, const OwnPath& replacement) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // that could be seen half done. On failure the replacement stays where it was, and the caller
    // has to delete it, as WritePidFile does.
    if (!MoveFileExW(FilePath(replacement).c_str(), FilePath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {Failure("replace", target)};
    }
    return {};
}

OwnStatus Win32OwnFiles::SyncDirectory(const OwnPath& directory) {
    UniqueFile handle(CreateFileW(FilePath(directory).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        const DWORD code = GetLastError();
        // A refusal to open the directory counts as success, so callers can sync without asking
        // first whether the system allows it.
        if (code == ERROR_ACCESS_DENIED) {
            return {};
        }
        return {Failure("open", directory, code)};
    }
    if (!FlushFileBuffers(handle.get())) {
        const DWORD code = GetLastError();
        // These codes are taken to mean that directories cannot be flushed here, not that data was
        // lost. Another code is reported.
        if (code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_FUNCTION &&
            code != ERROR_INVALID_PARAMETER) {
            return {Failure("flush", directory, code)};
        }
    }
    return {};
}

OwnStatus Win32OwnFiles::Remove(const OwnPath& path) {
    const DWORD attributes = GetFileAttributesW(FilePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {Failure("remove", path)};
    }
    // A link to a directory carries this attribute too and is refused as well; RemoveTree takes
    // such links away with RemoveDirectoryW.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {"cannot remove " + Text(path) + ": it is a directory"};
    }
    // Wine deletes what a host link names, whatever the flags; renaming moves the name alone.
    // So a file of our own first takes the name, link or not, and that file is deleted.
    OwnResult<std::unique_ptr<IOwnFile>> stand = CreateUniqueBeside(path, OwnReaders::kAnyone);
    if (!stand.ok()) {
        return {stand.error};
    }
    // Copied before the reset, which destroys the object that Path() refers into. The reset closes
    // the still empty file, so no handle of ours is open during the move.
    const std::u16string standIn = stand.value->Path();
    stand.value.reset();
    if (!MoveFileExW(FilePath(standIn).c_str(), FilePath(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The message is built before the clean-up, because DeleteFileW can overwrite the last
        // error.
        const std::string error = Failure("remove", path);
        DeleteFileW(FilePath(standIn).c_str());
        return {error};
    }
    if (!DeleteFileW(FilePath(path).c_str())) {
        return {Failure("remove", path)};
    }
    return {};
}

// Makes one level only: a missing parent fails, and so does a directory that already exists.
OwnStatus Win32OwnFiles::MakeDirectory(const OwnPath& path) {
    if (!CreateDirectoryW(FilePath(path).c_str(), nullptr)) {
        return {Failure("make", path)};
    }
    return {};
}

// Lists one level, in the order the file system gives. A link to a directory is refused, so the
// entries belong to the directory itself and not to a place it points to.
OwnResult<std::vector<OwnEntry>> Win32OwnFiles::List(const OwnPath& directory) {
    OwnResult<std::vector<OwnEntry>> result;
    const DWORD attributes = GetFileAttributesW(FilePath(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        result.error = attributes == INVALID_FILE_ATTRIBUTES
                           ? Failure("list", directory)
                           : "cannot list " + Text(directory) + ": not a directory of its own";
        return result;
    }
    WIN32_FIND_DATAW found{};
    const UniqueFind search(FindFirstFileW(FilePath(directory + u"\\*").c_str(), &found));
    if (!search) {
        result.error = Failure("list", directory);
        return result;
    }
    do {
        const std::u16string name = Narrow16(found.cFileName);
        // RemoveTree follows the names listed here; with these two it would descend into the same
        // directory again and into its parent.
        if (name == u"." || name == u"..") {
            continue;
        }
        // A linked directory is listed as not a directory, which keeps RemoveTree from entering
        // it.
        const bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                 (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        result.value.push_back({name, isDirectory});
    } while (FindNextFileW(search.get(), &found));
    // FindNextFileW returns false both at the end and on failure, and only the error code tells
    // them apart. After a failure the partial list is dropped, so it cannot pass for a complete
    // one.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        result.error = Failure("list", directory);
        result.value.clear();
    }
    return result;
}

// Goes depth first, because RemoveDirectoryW takes only an empty directory. The first failure ends
// the walk, and what was removed by then stays removed.
OwnStatus Win32OwnFiles::RemoveTree(const OwnPath& directory) {
    OwnResult<std::vector<OwnEntry>> entries = List(directory);
    if (!entries.ok()) {
        return {entries.error};
    }
    for (const OwnEntry& entry : entries.value) {
        const std::u16string path = directory + u'\\' + entry.name;
        // A link to a directory is removed as the directory entry it is, never entered.
        const DWORD attributes = GetFileAttributesW(FilePath(path).c_str());
        // If the attributes cannot be read, the entry is not treated as a link; Remove or List
        // then meets the same trouble and reports it.
        const bool link = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        OwnStatus removed;
        if (entry.isDirectory) {
            removed = RemoveTree(path);
        } else if (link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (!RemoveDirectoryW(FilePath(path).c_str())) {
                removed = {Failure("remove", path)};
            }
        } else {
            removed = Remove(path);
        }
        if (!removed.ok()) {
            return removed;
        }
    }
    if (!RemoveDirectoryW(FilePath(directory).c_str())) {
        return {Failure("remove", directory)};
    }
    return {};
}

OwnResult<std::string> Win32OwnFiles::ReadSmallFile(const OwnPath& path, std::size_t limit) {
    const UniqueFile file(CreateFileW(FilePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file) {
        return {{}, Failure("read", path)};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The checks ask the open handle and not the path, so they hold for the very file that is
    // read, even if the name is changed meanwhile. As the link itself was opened, a link shows its
    // reparse attribute here and is refused. Pipes and devices fail the disk test.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return {{}, "cannot read " + Text(path) + ": not a file"};
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            return {{}, Failure("read", path)};
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) {
            return {std::move(text), {}};
        }
        text.append(chunk, got);
        // Tested on the bytes actually read, since sharing lets another program make the file grow
        // meanwhile. At most one chunk is held beyond the limit: with a limit of 100, a 5000-byte
        // file is refused after its first 4096 bytes. A file of exactly limit bytes is accepted.
        if (text.size() > limit) {
            return {
                {},
                "cannot read " + Text(path) + ": larger than " + std::to_string(limit) + " bytes"};
        }
    }
}

OwnStatus Win32OwnFiles::Link(const OwnPath& existing, const OwnPath& link) {
    // A hard link to a link would keep the link, not what it names.
    const DWORD attributes = GetFileAttributesW(FilePath(existing).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {Failure("link", existing)};
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return {"cannot link " + Text(existing) + ": not a file of its own"};
    }
    // CreateHardLinkW takes the new name first, the reverse of this method's order.
    if (!CreateHardLinkW(FilePath(link).c_str(), FilePath(existing).c_str(), nullptr)) {
        return {Failure("link", existing)};
    }
    return {};
}

OwnLockResult Win32OwnFiles::TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) {
    OwnLockResult result;
    HeldLocks& locks = Locks();
    {
        const std::lock_guard<std::mutex> guard(locks.mutex);
        // Locks already let go leave expired entries behind; they are cleared on each call, so the
        // list does not grow.
        std::erase_if(locks.locks, [](const auto& weak) { return weak.expired(); });
        for (const std::weak_ptr<HeldLock>& weak : locks.locks) {
            // This process already holds the lock, so the caller shares that hold without waiting.
            // Only the mutex name is compared, not the directory.
            if (std::shared_ptr<HeldLock> held = weak.lock(); held && held->name == mutexName_) {
                result.lock = std::make_unique<Win32OwnLock>(std::move(held));
                return result;
            }
        }
    }
    // From here the list is no longer guarded: the wait may be long, and other threads must be
    // able to use the list during it.
    auto held = std::make_shared<HeldLock>();
    held->name = mutexName_;
    // FALSE asks for no ownership at creation. The mutex may already exist, made by another
    // process, so only the wait below decides who owns it.
    held->mutex.reset(CreateMutexW(nullptr, FALSE, Wide(mutexName_).c_str()));
    if (!held->mutex) {
        result.error = Failure("make the lock", mutexName_);
        return result;
    }
    // INFINITE is 0xFFFFFFFF and would mean waiting for ever, so longer waits are cut to
    // 0xFFFFFFFE milliseconds, about 49 days. A negative wait becomes 0, which tests the mutex
    // once: -5 gives 0, 250 stays 250.
    const DWORD limit = wait.count() >= static_cast<long long>(INFINITE)
                            ? INFINITE - 1
                            : static_cast<DWORD>(std::max<long long>(wait.count(), 0));
    // An abandoned mutex was held by a process that ended without letting go: ours now.
    const DWORD waited = WaitForSingleObject(held->mutex.get(), limit);
    if (waited == WAIT_TIMEOUT) {
        held->mutex.reset();  // never taken: nothing to release
        result.held = true;
        // The holder may stay unknown, for instance when it could not write its pid file; the lock
        // is still reported as held.
        result.holder = LockHolder(directory);
        result.error = result.holder ? "another run (process " + std::to_string(*result.holder) +
                                           ") holds the lock of " + Text(directory)
                                     : "another run holds the lock of " + Text(directory);
        return result;
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        held->mutex.reset();
        result.error = Failure("lock", directory);
        return result;
    }
    // Done only once the mutex is ours, so that two holders do not write the pid file at the same
    // time. A failure here does not undo the lock.
    WritePidFile(*this, *held, directory + std::u16string(kPidFileName));
    {
        const std::lock_guard<std::mutex> guard(locks.mutex);
        // Must come before the token is made, because the move below empties held.
        locks.locks.push_back(held);
    }
    result.lock = std::make_unique<Win32OwnLock>(std::move(held));
    return result;
}

std::optional<std::uint32_t> Win32OwnFiles::LockHolder(const OwnPath& directory) {
    const std::u16string path = directory + std::u16string(kPidFileName);
    const UniqueFile file(CreateFileW(FilePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    char text[24] = {};
    DWORD size = 0;
    // Reads at most 23 bytes, ample for the ten digits of the largest 32-bit pid and its newline.
    if (!ReadFile(file.get(), text, sizeof text - 1, &size, nullptr) || size == 0) {
        return std::nullopt;
    }
    std::uint64_t pid = 0;
    DWORD at = 0;
    // Stops once the number passes 32 bits, so the 64-bit sum cannot overflow however many digits
    // follow.
    for (; at < size && text[at] >= '0' && text[at] <= '9' && pid < 0x100000000; ++at) {
        pid = pid * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    // "4321\n" and "4321" both give 4321. No digits, a zero, 4294967296 or more, and "4321x" are
    // refused.
    if (at == 0 || pid == 0 || pid >= 0x100000000 || (at < size && text[at] != '\n')) {
        return std::nullopt;
    }
    // A run killed with the lock left its pid file: a process that is gone holds nothing.
    const UniqueKernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    DWORD exitCode = 0;
    // A process that has ended can still be opened while someone keeps a handle to it, so its exit
    // code is asked for too. A process that we may not open also counts as no holder.
    if (!process || !GetExitCodeProcess(process.get(), &exitCode) || exitCode != STILL_ACTIVE) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
}

OwnResult<std::string> Win32OwnFiles::Owner(const OwnPath& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring wide = Wide(path);
    const DWORD code =
        GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) {
        return {{}, Failure("tell who owns", path, code)};
    }
    // owner points into the descriptor, so the descriptor must live until SidText has read it.
    const UniqueLocal owned(descriptor);
    std::optional<std::string> text = owner ? SidText(owner) : std::nullopt;
    if (!text) {
        return {{}, "cannot tell who owns " + Text(path) + ": it names no owner"};
    }
    return {std::move(*text), {}};
}

OwnResult<std::string> Win32OwnFiles::CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {{}, "cannot tell who runs this program: " + Why(GetLastError())};
    }
    const UniqueKernelHandle ownedToken(token);
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only tells the size needed. A size
    // still 0 means that the query itself failed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return {{}, "cannot tell who runs this program: " + Why(GetLastError())};
    }
    // The SID lies inside buffer, so it is turned into text before buffer goes.
    std::optional<std::string> text =
        SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    if (!text) {
        return {{}, "cannot tell who runs this program: " + Why(GetLastError())};
    }
    return {std::move(*text), {}};
}

}  // namespace yx
