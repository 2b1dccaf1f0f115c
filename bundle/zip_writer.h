#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yx::bundle {

struct ZipEntry {
    std::string name;  // UTF-8, parts separated by "/"
    std::string bytes;
    std::int64_t unixTime = 0;  // the entry's own time, for tools that show it
};

// A ZIP archive of the entries, in their order, deflated, built in memory; nothing, with
// libzip's reason, when it cannot be made.
std::optional<std::string> ZipArchiveBytes(const std::vector<ZipEntry>& entries,
                                           std::string* error);

}  // namespace yx::bundle
