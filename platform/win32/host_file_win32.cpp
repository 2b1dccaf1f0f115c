/*
 * Carries out HostFile's operations on a Win32 file handle, where null stands for closed. Both
 * open calls close what was open before and then share one helper, which only opens files that
 * exist. Reading, writing and seeking use the handle's single file pointer, so their order
 * matters. The handle is given up either by Close or by ReleaseToStream, which passes it to a C
 * stream.
 */
#include <fcntl.h>
#include <io.h>

#include <string>

#include "common/utf.h"
#include "platform/host_file.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

HANDLE OpenHostFile(const std::string& path, DWORD access, DWORD share, DWORD flags) {
    const HANDLE handle = CreateFileW(Wide(Utf8ToUtf16(path)).c_str(), access, share, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE; turning it into null leaves one value
    // for "not open" to test elsewhere.
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

bool HostFile::OpenForReading(const std::string& path, LastLink link) {
    Close();
    // A reparse point is opened itself unless it is to be followed.
    handle_ = OpenHostFile(
        path, GENERIC_READ, FILE_SHARE_READ,
        FILE_FLAG_SEQUENTIAL_SCAN | (link == LastLink::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
    return handle_ != nullptr;
}

bool HostFile::OpenForWriting(const std::string& path) {
    Close();
    // Share mode 0 keeps others from opening the file while it is held. The old content stays
    // until Truncate or a write changes it.
    handle_ = OpenHostFile(path, GENERIC_READ | GENERIC_WRITE, 0, FILE_FLAG_OPEN_REPARSE_POINT);
    return handle_ != nullptr;
}

bool HostFile::IsOpen() const { return handle_ != nullptr; }

std::int64_t HostFile::Read(void* data, std::size_t length) {
    // ReadFile takes at most a DWORD at a time; a short read is a read all the same.
    const DWORD asked = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with got at 0, so 0 means the end and -1 a failure.
    if (!ReadFile(handle_, data, asked, &got, nullptr)) {
        return -1;
    }
    return got;
}

bool HostFile::WriteAll(const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const DWORD asked = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD put = 0;
        // A write that takes nothing counts as a failure, since the loop would otherwise never
        // end. What earlier rounds wrote stays in the file.
        if (!WriteFile(handle_, bytes, asked, &put, nullptr) || put == 0) {
            return false;
        }
        bytes += put;
        length -= put;
    }
    return true;
}

std::int64_t HostFile::Seek(std::int64_t offset, From from) {
    const DWORD method = from == From::kStart ? FILE_BEGIN
                         : from == From::kEnd ? FILE_END
                                              : FILE_CURRENT;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER at;
    if (!SetFilePointerEx(handle_, distance, &at, method)) {
        return -1;
    }
    return at.QuadPart;
}

// SetEndOfFile cuts at the file pointer, so the pointer must go to the start first; it stays there
// for the next write.
bool HostFile::Truncate() { return Seek(0, From::kStart) == 0 && SetEndOfFile(handle_); }

bool HostFile::Sync() { return FlushFileBuffers(handle_); }

bool HostFile::Close() {
    const bool closed = handle_ == nullptr || CloseHandle(handle_);
    // Cleared even when CloseHandle fails, so a handle is never closed twice; closing again just
    // returns true.
    handle_ = nullptr;
    return closed;
}

std::optional<std::uint64_t> HostFile::RegularFileSize() const {
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point opened as itself is turned down here, as are directories, pipes and
    // consoles.
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle_, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::FILE* HostFile::ReleaseToStream() {
    // On failure here the handle still belongs to this object.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_RDONLY);
    if (descriptor < 0) {
        return nullptr;
    }
    // The descriptor owns the handle from here, and the stream the descriptor.
    handle_ = nullptr;
    std::FILE* stream = _fdopen(descriptor, "rb");
    if (stream == nullptr) {
        // Closing the descriptor closes the handle under it too.
        _close(descriptor);
    }
    return stream;
}

std::optional<std::uint64_t> HostFile::SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(Utf8ToUtf16(path)).c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string HostFile::LastError() { return win32::SystemMessage(GetLastError()); }

int HostFile::LastErrno() { return 0; }

}  // namespace yx
