#include "host/yxmigrate/backup/backup_file_system.h"

#include <set>

#include "common/utf.h"
#include "host/yxmigrate/backup/file_digest.h"
#include "host/yxmigrate/run/copy_plan.h"

namespace yx::cli {
namespace {

// What the shell gives when it cannot write: the copy is refused as a whole.
constexpr int kErrorWriteFault = 29;

}  // namespace

void BackupFileSystem::NoteDirectory(std::u16string_view path) {
    if (auto host = m_real.HostPathOf(path)) {
        m_directories.push_back(*host);
        m_windowsDirectories.push_back(Utf16ToUtf8(path));
    }
}

bool BackupFileSystem::CreateDirectory(std::u16string_view path) {
    const bool made = m_real.CreateDirectory(path);
    if (made) {
        NoteDirectory(path);
    }
    return made;
}

int BackupFileSystem::ShellCopy(const ShellCopyRequest& request) {
    const CopyPlan plan = PlanShellCopy(m_real, request);
    std::set<std::u16string> planned;
    for (const PlannedFile& file : plan.files) {
        const std::u16string key = FoldedPath(file.destination);
        planned.insert(key);
        if (!file.replaces || m_files.count(key) != 0) {
            continue;
        }
        const auto host = m_real.HostPathOf(file.destination);
        std::string error;
        const auto copy = host ? m_folder.Keep(*host, &error) : std::nullopt;
        if (!copy) {
            m_problem = host ? error : "cannot find " + Utf16ToUtf8(file.destination);
            return kErrorWriteFault;
        }
        m_files[key] = {BackedUpFile::Action::kReplaced, Utf16ToUtf8(file.destination), *host,
                        *copy, ""};
        m_order.push_back(key);
    }
    std::vector<std::u16string> missing;
    for (const std::u16string& directory : plan.directories) {
        if (!m_real.PathExists(directory)) {
            missing.push_back(directory);
        }
    }

    ShellCopyRequest copy = request;
    copy.onFileCopied = [&](std::u16string_view source, std::u16string_view destination) {
        const std::u16string key = FoldedPath(destination);
        if (m_files.count(key) == 0) {
            // A file the plan did not foresee may have been there before: an undo leaves it.
            const auto action = planned.count(key) != 0 ? BackedUpFile::Action::kAdded
                                                        : BackedUpFile::Action::kWritten;
            m_files[key] = {action, Utf16ToUtf8(destination),
                            m_real.HostPathOf(destination).value_or(""), "", ""};
            m_order.push_back(key);
        }
        if (request.onFileCopied) {
            request.onFileCopied(source, destination);
        }
    };
    const int result = m_real.ShellCopy(copy);
    for (const std::u16string& directory : missing) {
        if (m_real.PathExists(directory)) {
            NoteDirectory(directory);
        }
    }
    return result;
}

std::vector<BackedUpFile> BackupFileSystem::Written() const {
    std::vector<BackedUpFile> files;
    for (const std::u16string& key : m_order) {
        files.push_back(m_files.at(key));
    }
    return files;
}

std::vector<BackedUpFile> BackupFileSystem::Files() const {
    std::vector<BackedUpFile> files;
    for (const std::u16string& key : m_order) {
        BackedUpFile file = m_files.at(key);
        file.digestAfter = FileDigest(file.hostPath).value_or("");
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace yx::cli
