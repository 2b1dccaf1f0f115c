/*
 * Finds a backup from the id in a report and edits its finished manifest. Folder and file names
 * come from the command's own lookup and constants, so the fixture follows the command's layout.
 */
#include "tests/terminal/backup_fixture.h"

#include <fstream>
#include <sstream>

#include "host/yxmigrate/backup/backup_store.h"
#include "safety/content_digest.h"
#include "tests/support/text_pattern.h"

namespace yx::test {

std::string BackupIdOf(const std::string& report) {
    // The inner parentheses only make the numeric suffix optional; group 1 is the whole id, such
    // as 12345678-123456-2.
    const auto match = SearchPattern(report, "Backup: ([0-9]{8}-[0-9]{6}(-[0-9]+)?) in ");
    return match ? (*match)[1] : "";
}

std::string BackupFolderPath(const std::string& prefix, const std::string& id) {
    return cli::BackupFolderOf(cli::FindBackupPlaces(prefix), id);
}

std::string ManifestPath(const std::string& prefix, const std::string& id) {
    return BackupFolderPath(prefix, id) + "/" + cli::kManifestName;
}

void PlantInManifest(const std::string& prefix, const std::string& id, const std::string& lines) {
    const std::string path = ManifestPath(prefix, id);
    std::stringstream read;
    read << std::ifstream(path, std::ios::binary).rdbuf();
    std::string text = read.str();
    // The last end entry counts; without one the lines go at the very end.
    const std::size_t end = text.rfind("{\"end\"");
    text.insert(end == std::string::npos ? text.size() : end, lines);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Size and digest are taken from the changed text, so the completion record agrees with the
    // manifest just written.
    std::ofstream(BackupFolderPath(prefix, id) + "/" + cli::kCompletionName,
                  std::ios::binary | std::ios::trunc)
        << "{\"manifestSize\":" << text.size() << ",\"manifestDigest\":\""
        << safety::DigestOfBytes(text) << "\"}\n";
}

}  // namespace yx::test
