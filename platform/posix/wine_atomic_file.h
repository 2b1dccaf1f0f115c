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

// The bytes of a file mapped read-only, for files too large to copy in good time: owner keeps
// the mapping for as long as bytes are used. Nothing, as for ReadWholeFile, when the file
// cannot be read. The file must not be changed in place while it is mapped; the prefix's files
// are only ever replaced whole.
struct MappedFile {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
    FileVersion version;
};
std::optional<MappedFile> MapWholeFile(const std::string& path, bool* missing, std::string* error);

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
using ContentWriter = std::function<bool(std::string_view piece)>;
bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const ContentWriter& write)>& produce,
                           std::string* error, std::uint32_t namesAside = 0);

}  // namespace yx::wine
