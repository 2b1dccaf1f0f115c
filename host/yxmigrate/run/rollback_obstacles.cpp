/*
 * Compares what the run wrote and made with what its directories hold now, and returns a sentence
 * for each thing in a rollback's way. It only reads, and goes one level deep in each directory the
 * run made.
 */
#include "host/yxmigrate/run/rollback_obstacles.h"

#include <filesystem>
#include <set>

namespace yx::cli {

namespace fs = std::filesystem;

std::vector<std::string> RollbackObstacles(const BackupFileSystem& written) {
    std::vector<std::string> obstacles;
    std::set<fs::path> ours;
    for (const BackedUpFile& file : written.Written()) {
        if (file.action == BackedUpFile::Action::kWritten && file.copied) {
            obstacles.push_back(file.windowsPath + " was written where no copy was foreseen");
        }
        // Normalized by spelling alone, so that a/./b matches a/b.
        ours.insert(fs::path(file.hostPath).lexically_normal());
    }
    const std::vector<std::string>& hosts = written.Directories();
    const std::vector<std::string>& windows = written.WindowsDirectories();
    for (const std::string& host : hosts) {
        // A directory made inside another made one would otherwise be reported as foreign.
        ours.insert(fs::path(host).lexically_normal());
    }
    // The two lists run in parallel: the host path is scanned, the Windows path at the same index
    // is named.
    for (std::size_t i = 0; i < hosts.size() && i < windows.size(); ++i) {
        std::error_code error;
        for (fs::directory_iterator it(hosts[i], error), end; !error && it != end;
             it.increment(error)) {
            if (ours.count(it->path().lexically_normal()) == 0) {
                obstacles.push_back(windows[i] + " holds " + it->path().filename().string() +
                                    ", which the migration did not put there");
            }
        }
    }
    return obstacles;
}

}  // namespace yx::cli
