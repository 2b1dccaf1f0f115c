/*
 * Writes a bundle's bytes to a real file for a copy to read. The first Stage makes the run's
 * folder, which later calls reuse; each call first removes the previous file, then makes a
 * numbered subfolder for the new one. The member paths record what was made on disk, so that
 * Unstage and the destructor know what to remove.
 */
#include "host/win32/yxmigrate/import_staging.h"

#include <algorithm>

#include "platform/win32/long_path.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace yx::exe {

ImportStaging::~ImportStaging() {
    // Innermost first: RemoveDirectoryW takes only an empty folder.
    Unstage();
    if (!folder_.empty()) {
        RemoveDirectoryW(FilePath(folder_).c_str());
    }
}

bool ImportStaging::MakeFolder() {
    if (!folder_.empty()) {
        return true;
    }
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size needed, not the length of a path written.
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    std::u16string base = Narrow16({temp, length});
    while (!base.empty() && base.back() == u'\\') {
        base.pop_back();
    }
    // A name no other run holds: the process and a count, tried until one is free.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::u16string folder =
            base + u"\\yxmigrate-import-" +
            Narrow16(std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
        if (CreateDirectoryW(FilePath(folder).c_str(), nullptr)) {
            folder_ = folder;
            return true;
        }
        // Only a name already taken is worth another try; other errors would most likely repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return false;
}

std::optional<std::u16string> ImportStaging::Stage(std::u16string_view name, std::string_view bytes,
                                                   std::uint64_t fileTime) {
    Unstage();
    if (!MakeFolder()) {
        return std::nullopt;
    }
    const std::u16string folder = folder_ + u"\\" + Narrow16(std::to_wstring(++count_));
    if (!CreateDirectoryW(FilePath(folder).c_str(), nullptr)) {
        return std::nullopt;
    }
    // Recorded before the file is made, so that a failure from here on still removes the folder.
    stagedFolder_ = folder;
    const std::u16string path = folder + u"\\" + std::u16string(name);
    bool written = false;
    {
        const UniqueFile file(CreateFileW(FilePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            stagedFile_ = path;
            written = true;
            while (written && !bytes.empty()) {
                DWORD done = 0;
                const DWORD want =
                    static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
                // A write that takes no bytes counts as a failure, or the loop might never end.
                written = WriteFile(file.get(), bytes.data(), want, &done, nullptr) && done > 0;
                bytes.remove_prefix(done);
            }
            // Set after the last write, since writing itself changes the time.
            const FILETIME time{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
            written = written && SetFileTime(file.get(), nullptr, nullptr, &time);
        }
    }
    // Closed first: an open file would not go.
    if (!written) {
        Unstage();
        return std::nullopt;
    }
    return path;
}

void ImportStaging::Unstage() {
    if (!stagedFile_.empty()) {
        DeleteFileW(FilePath(stagedFile_).c_str());
        stagedFile_.clear();
    }
    if (!stagedFolder_.empty()) {
        RemoveDirectoryW(FilePath(stagedFolder_).c_str());
        stagedFolder_.clear();
    }
}

}  // namespace yx::exe
