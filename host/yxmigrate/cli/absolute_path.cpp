/*
 * Joins a relative path to the working directory and rebuilds the result part by part, without
 * asking the file system.
 */
#include "host/yxmigrate/cli/absolute_path.h"

namespace yx::cli {

std::string AbsolutePath(const std::string& path, const std::string& workingDirectory) {
    const std::string joined =
        !path.empty() && path[0] == '/' ? path : workingDirectory + "/" + path;
    std::string result;
    std::size_t at = 0;
    // From "/home/u", the path "./a//b/" becomes "/home/u/a/b": empty and "." parts add nothing.
    while (at < joined.size()) {
        std::size_t end = joined.find('/', at);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string_view part(joined.data() + at, end - at);
        if (!part.empty() && part != ".") {
            result += "/";
            result += part;
        }
        at = end + 1;
    }
    // A path such as "/." leaves no part at all, which is the root.
    return result.empty() ? "/" : result;
}

}  // namespace yx::cli
