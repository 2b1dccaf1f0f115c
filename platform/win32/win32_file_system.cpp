/*
 * Carries out file queries, changes, copies and reads with the Windows API, turning failures into
 * false, an empty result or an error code. Paths are first checked for embedded NULs, then
 * converted by FilePath or ExtendedLengthPath to the form the call accepts. The class keeps no
 * state, and the handles it opens are closed before each method returns. StatusOf and
 * SetModifiedTime share one time scale, nanoseconds from 1970, so a time read by one can be given
 * to the other.
 */
#include "platform/win32/win32_file_system.h"

#include "platform/win32/long_path.h"
#include "platform/win32/long_path_copy.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

// What SHFileOperationW itself gives for a source list it cannot use.
constexpr int kDeInvalidFiles = 0x7C;

// The API stops at the first NUL, so a name holding one would act on a different, shorter path.
bool HoldsNul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

// A list of one name: the name, its NUL and the NUL that ends the list.
std::wstring DoubleNulTerminated(std::u16string_view name) {
    std::wstring list = Wide(name);
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

}  // namespace

bool Win32FileSystem::PathExists(std::u16string_view path) {
    if (HoldsNul(path)) {
        return false;
    }
    // PathFileExistsW is bound to the classic path limit, so a longer path is tested by asking for
    // its attributes.
    if (path.size() > kMaxPathLength) {
        return GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    return PathFileExistsW(Wide(path).c_str()) != FALSE;
}

bool Win32FileSystem::IsDirectory(std::u16string_view path) {
    if (HoldsNul(path)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(FilePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32FileSystem::CreateDirectory(std::u16string_view path) {
    if (HoldsNul(path)) {
        return false;
    }
    // CreateDirectoryW has a lower length limit than the file functions, since it leaves room for
    // an 8.3 file name, hence the separate bound.
    return CreateDirectoryW(FilePath(path, kMaxDirectoryLength).c_str(), nullptr) != FALSE;
}

int Win32FileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.from.empty() || HoldsNul(request.from) || HoldsNul(request.to)) {
        return kDeInvalidFiles;
    }
    // Only copies take this way round; other operations go to the shell whatever their path
    // length.
    if (request.function == shell::kFoCopy && ReachesPastMaxPath(request)) {
        return CopyPastMaxPath(request);
    }
    const std::wstring from = DoubleNulTerminated(request.from);
    const std::wstring to = DoubleNulTerminated(request.to);
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = request.function;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = request.flags;
    operation.fAnyOperationsAborted = FALSE;
    operation.hNameMappings = nullptr;
    operation.lpszProgressTitle = nullptr;
    // Zero means success; other values are the shell's own codes, not all of which are
    // GetLastError values.
    return SHFileOperationW(&operation);
}

std::vector<FileEntry> Win32FileSystem::FindFiles(std::u16string_view searchPath) {
    std::vector<FileEntry> entries;
    if (HoldsNul(searchPath)) {
        return entries;
    }
    WIN32_FIND_DATAW found{};
    UniqueFind search(FindFirstFileW(FilePath(searchPath).c_str(), &found));
    if (!search) {
        return entries;
    }
    // FindFirstFileW has already filled in the first match, so it is stored before the next is
    // asked for. A wildcard search also yields "." and ".." where the directory has them, and
    // nothing here filters them out.
    do {
        entries.push_back(
            {Narrow16(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search.get(), &found) != FALSE);
    return entries;
}

std::optional<FileStatus> Win32FileSystem::StatusOf(std::u16string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (HoldsNul(path) ||
        !GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    // FILETIME counts 100-nanosecond intervals from 1601; 1970 comes 11644473600 s later.
    constexpr std::int64_t kIntervalsTo1970 = 116444736000000000;
    // One second after 1970 is 116444736010000000 intervals; less the offset that leaves 10000000,
    // and times 100 it is 1000000000 ns.
    const std::int64_t intervals = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    const std::uint64_t size =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return FileStatus{size, (intervals - kIntervalsTo1970) * 100};
}

bool Win32FileSystem::SetModifiedTime(std::u16string_view path, std::int64_t modified) {
    if (HoldsNul(path)) {
        return false;
    }
    // Attribute access is enough to set times. The reparse flag opens a symbolic link itself, so
    // the link is stamped and not its target.
    UniqueFile file(CreateFileW(FilePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return false;
    }
    constexpr std::int64_t kIntervalsTo1970 = 116444736000000000;
    // Anything below 100 ns is dropped: 1234567890 ns becomes 12345678 intervals and reads back as
    // 1234567800 ns.
    const std::uint64_t intervals = static_cast<std::uint64_t>(modified / 100 + kIntervalsTo1970);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(intervals & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(intervals >> 32);
    // The two nulls leave the creation and last access times as they are.
    return SetFileTime(file.get(), nullptr, nullptr, &time) != FALSE;
}

bool Win32FileSystem::RemoveFile(std::u16string_view path) {
    return !HoldsNul(path) && DeleteFileW(FilePath(path).c_str()) != FALSE;
}

bool Win32FileSystem::RemoveEmptyDirectory(std::u16string_view path) {
    // RemoveDirectoryW refuses a directory that still has entries, so no contents are lost here.
    return !HoldsNul(path) && RemoveDirectoryW(FilePath(path).c_str()) != FALSE;
}

std::optional<std::vector<std::uint8_t>> Win32FileSystem::ReadFileBytes(std::u16string_view path) {
    if (HoldsNul(path)) {
        return std::nullopt;
    }
    // Sharing for reading only makes the open fail while another process holds the file open for
    // writing.
    UniqueFile file(CreateFileW(FilePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    // A catalogue is a few kilobytes; anything past what one ReadFile can take is not one.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > MAXDWORD) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    // ReadFile may deliver less than asked, so reading goes on from done. An empty file skips the
    // loop and gives an empty vector, not nullopt.
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                      &read, nullptr)) {
            return std::nullopt;
        }
        if (read == 0) {
            bytes.resize(done);  // the file shrank while it was read
            break;
        }
        done += read;
    }
    return bytes;
}

}  // namespace yx
