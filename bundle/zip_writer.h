#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace yx::bundle {

struct ZipEntry {
    std::string name;  // UTF-8, parts separated by "/"
    std::string bytes;
    // When not empty, the file whose bytes the entry holds in place of bytes (UTF-8; on Windows
    // a Windows path): read as the archive is written, never whole, and stored as it is when it
    // looks compressed already.
    std::string hostPath;
    std::int64_t unixTime = 0;  // the entry's own time, for tools that show it
};

// What an entry held once written: its size and SHA-256 (lower-case hexadecimal), from the
// bytes the archive took.
struct ZipWritten {
    std::uint64_t size = 0;
    std::string sha256;
};

// Gives the last entry's bytes from what each of the others held, once they are written.
using LastEntryBytes = std::function<std::string(const std::vector<ZipWritten>&)>;

// A ZIP archive, built in memory, of the entries in their order, then one named lastName whose
// bytes last gives from what the others held, in the same pass; nothing, with libzip's reason,
// when it cannot be made. Entries are deflated, but for a file that looks compressed already.
std::optional<std::string> ZipArchiveBytes(const std::vector<ZipEntry>& entries,
                                           const std::string& lastName, std::int64_t lastUnixTime,
                                           const LastEntryBytes& last, std::string* error);

// The same archive written to the existing file at path (what it held is replaced), made
// durable before it returns; false, with the reason, when it cannot.
bool WriteZipFile(const std::string& path, const std::vector<ZipEntry>& entries,
                  const std::string& lastName, std::int64_t lastUnixTime,
                  const LastEntryBytes& last, std::string* error);

}  // namespace yx::bundle
