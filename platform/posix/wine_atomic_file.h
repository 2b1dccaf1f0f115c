#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace yx::wine {

// The whole content of a file; nothing, with the reason in error, when it cannot be read.
// missing is set when the file does not exist (error then stays empty).
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing,
                                         std::string* error);

// Which version of a file was read: where it lives, its size and when it was last written, as
// the descriptor that read it saw them.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileVersion&) const = default;
};
// The version a stat of the file tells.
FileVersion VersionOf(const struct stat& info);

// The bytes of a registry file, read whole into memory, and the version they are of: owner
// keeps them for as long as they are used. Read, not mapped: a file truncated and written anew
// in place (as editors, scripts and cp do) while it is used would take a mapping's pages with
// it and kill the reader.
struct FileBytes {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
    FileVersion version;
};
// Why LoadRegularFile gave nothing.
enum class LoadProblem {
    kNone,
    kMissing,     // no file of that name (error stays empty)
    kNotRegular,  // a device, a FIFO, a directory...: refused before anything is read
    kChanged,     // written while it was read: the bytes would be of no one version
    kFailed,      // cannot be opened or read; error says why
};
// Loads the file at path, a link followed, if it is a regular file. Opening never waits (a
// FIFO is told, not read). whileReading, when given, runs once the file is open and before its
// bytes are read: where the tests write the file in that moment.
std::optional<FileBytes> LoadRegularFile(const std::string& path, LoadProblem* problem,
                                         std::string* error,
                                         const std::function<void()>& whileReading = nullptr);

// Replaces the file at path with content, keeping what the user made of it:
// - a plain file with one name is replaced so that a crash at any moment leaves either the old
//   file or the new one, never a mix: the content goes to a new file of a fresh name beside
//   it, is flushed, takes the old file's owner and mode, and is renamed over it; then the
//   directory is flushed;
// - a symbolic link stays a link: the file it names is replaced that way, beside itself;
// - a file with several hard links, or one that is not a regular file, is written in place,
//   as the wineserver writes it, so that every name keeps naming it; the content is made
//   completely first, so a failure while making it leaves the file untouched.
// On failure of the first two the old file is untouched.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* error);

// The same with the content made piece by piece: produce calls write for each piece in
// order, so a large file is never held whole; false from produce abandons the replacement.
// Writeback starts while the pieces come, so the final flush has little left to wait for.
// namesAside counts the names the caller itself gave the old file to keep it: they are not
// the user's, so they go with the old file rather than make it one written in place.
// stillWanted, when given, is asked once the new content is complete, right before the old
// file is replaced (renamed over, or written into): false leaves the old file as it is, and
// the replacement fails.
using ContentWriter = std::function<bool(std::string_view piece)>;
bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const ContentWriter& write)>& produce,
                           std::string* error, std::uint32_t namesAside = 0,
                           const std::function<bool()>& stillWanted = nullptr);

}  // namespace yx::wine
