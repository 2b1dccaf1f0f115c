/*
 * Reads a file in 64 KiB pieces and gives its byte count and running hash as text, so an empty
 * file gives "0:cbf29ce484222325".
 */
#include "host/yxmigrate/backup/file_digest.h"

#include <cstdio>
#include <fstream>

namespace yx::cli {

std::optional<std::string> FileDigest(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::uint64_t size = 0;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 0x100000001b3ull;
        }
        size += static_cast<std::uint64_t>(got);
    }
    // The last short read also sets the fail bit at end of file, so only bad() tells a read error.
    if (in.bad()) {
        return std::nullopt;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(size) + ":" + text;
}

}  // namespace yx::cli
