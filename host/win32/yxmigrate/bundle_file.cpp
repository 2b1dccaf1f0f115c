/*
 * Reads a bundle into memory: opens the file, checks that it is a disk file within the size limit,
 * then fills a buffer of the size found. The limit is tested before the buffer is made, so an
 * oversized file costs no memory. Each failure returns nothing and leaves its reason in error.
 */
#include "host/win32/yxmigrate/bundle_file.h"

#include <algorithm>

#include "command/bundle/bundle_file_limit.h"
#include "common/utf.h"
#include "platform/win32/long_path.h"
#include "platform/win32/system_message.h"
#include "platform/win32/win32_handles.h"

namespace yx::exe {

std::optional<std::string> ReadBundleFile(const std::string& path, std::string* error) {
    // A link is followed, as a download folder may hold one.
    const UniqueFile file(CreateFileW(FilePath(Utf8ToUtf16(path)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = win32::SystemMessage(GetLastError());
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    // Pipes and the console have no fixed size, so they stop here.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
        *error = "not a file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > command::kMaxBundleBytes) {
        *error = "larger than " + std::to_string(command::kMaxBundleBytes) + " bytes";
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // At most 16 MiB is asked for at a time, which fits ReadFile's 32-bit count: 40 MiB, each
        // read filled, takes 16, 16 and 8.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) {
            *error = win32::SystemMessage(GetLastError());
            return std::nullopt;
        }
        if (got == 0) {
            bytes.resize(done);  // shorter than it was a moment ago: what is there is checked
            break;
        }
        done += got;
    }
    return bytes;
}

}  // namespace yx::exe
