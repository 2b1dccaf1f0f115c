#pragma once

// Host-side helpers shared by the Linux file system's lookups and copies.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace yx::posix {

// Windows wildcard match without regard to case: "*" any run, "?" one code unit; "*.*"
// matches every name.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);
bool HasWildcard(std::u16string_view text);

// The entries of a host directory as UTF-16 names, "." and ".." left out. Names that are
// not valid UTF-8 cannot be named from the Windows side and are left out too. Nothing when
// the directory cannot be read. Where asked, every name the host gave and the status of the
// directory read are given too. The type is the listing's (DT_REG, DT_DIR, DT_LNK ...):
// DT_UNKNOWN where the file system does not tell, or where the entry was not listed but added.
struct HostEntry {
    std::u16string name;
    std::string hostName;
    unsigned char type = DT_UNKNOWN;
};
std::optional<std::vector<HostEntry>> ListDirectory(const std::string& directory,
                                                    std::vector<std::string>* everyName = nullptr,
                                                    struct stat* status = nullptr);
// How many directories this process has read so far: what shows that a walk reads each
// directory once rather than once per name it looks up.
std::uint64_t DirectoriesRead();

// The host name of `name` in `directory`: the exact spelling when it exists, else the first
// entry equal to it without regard to case.
std::optional<std::string> FindInDirectory(const std::string& directory, std::u16string_view name);

std::string JoinHost(const std::string& directory, const std::string& name);

// stat(2) that follows links; nothing when the path is missing, dangling or loops.
std::optional<struct stat> StatPath(const std::string& path);
// lstat(2): the path itself, a link as a link; nothing when it is missing.
std::optional<struct stat> LinkStatPath(const std::string& path);

}  // namespace yx::posix
