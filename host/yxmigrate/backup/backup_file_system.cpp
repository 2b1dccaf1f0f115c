#include "host/yxmigrate/backup/backup_file_system.h"

#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "safety/copy_plan.h"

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

bool BackupFileSystem::Refuse(const std::string& problem) {
    m_problem = problem;
    return false;
}

bool BackupFileSystem::CreateDirectory(std::u16string_view path) {
    if (m_real.Stopping()) {
        return false;
    }
    // What the file system refuses to make is not noted: an undo would refuse the backup.
    if (!m_real.PathExists(path) && !m_real.WriteRefusal(path)) {
        std::string error;
        if (!m_folder.NoteDirectory(Utf16ToUtf8(path), &error) || !m_folder.Sync(&error)) {
            return Refuse(error);
        }
    }
    const bool made = m_real.CreateDirectory(path);
    if (made) {
        NoteDirectory(path);
        CrashPoint();
    }
    return made;
}

int BackupFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (m_real.Stopping()) {
        return m_real.ShellCopy(request);  // refused at once: nothing is kept for it
    }
    safety::CopyPlan plan = safety::PlanShellCopy(m_real, request);
    safety::DropRefused(
        plan, [&](std::u16string_view folder) { return m_real.WriteRefusal(folder).has_value(); });
    std::string error;
    std::vector<std::u16string> missing;
    for (const std::u16string& directory : plan.directories) {
        if (!m_real.PathExists(directory)) {
            missing.push_back(directory);
            if (!m_folder.NoteDirectory(Utf16ToUtf8(directory), &error)) {
                Refuse(error);
                return kErrorWriteFault;
            }
        }
    }
    for (const safety::PlannedFile& file : plan.files) {
        const std::u16string key = safety::FoldedPath(file.destination);
        if (m_files.count(key) != 0) {
            continue;
        }
        const std::string windows = Utf16ToUtf8(file.destination);
        const std::string source = Utf16ToUtf8(file.source);
        if (file.replaces) {
            const auto host = m_real.HostPathOf(file.destination);
            auto kept = host ? m_folder.Keep(windows, *host, source, &error) : std::nullopt;
            if (!kept) {
                Refuse(host ? error : "cannot find " + windows);
                return kErrorWriteFault;
            }
            m_files[key] = std::move(*kept);
        } else {
            if (!m_folder.NoteAdded(windows, source, &error)) {
                Refuse(error);
                return kErrorWriteFault;
            }
            BackedUpFile added;
            added.action = BackedUpFile::Action::kAdded;
            added.windowsPath = windows;
            added.source = source;
            m_files[key] = std::move(added);
        }
        m_order.push_back(key);
    }
    // Everything this copy is about to change is on disk in the backup before it starts.
    if (!m_folder.Sync(&error)) {
        Refuse(error);
        return kErrorWriteFault;
    }

    ShellCopyRequest copy = request;
    copy.onFileCopied = [&](std::u16string_view source, std::u16string_view destination) {
        const std::u16string key = safety::FoldedPath(destination);
        auto it = m_files.find(key);
        if (it == m_files.end()) {
            // A file the plan did not foresee may have been there before: an undo leaves it.
            BackedUpFile written;
            written.action = BackedUpFile::Action::kWritten;
            written.windowsPath = Utf16ToUtf8(destination);
            it = m_files.emplace(key, std::move(written)).first;
            m_order.push_back(key);
        }
        // The copy tells where it put the file and how it left it; else both are looked up.
        const PosixFileSystem::CopiedFile* made = m_real.FileBeingReported();
        std::optional<FileStamp> stamp;
        if (made && made->windowsPath == destination) {
            it->second.hostPath = made->hostPath;
            stamp = StampOfStatus(made->status);
            stamp->digest = made->digest;
        } else {
            it->second.hostPath = m_real.HostPathOf(destination).value_or(it->second.hostPath);
        }
        it->second.copied = true;
        CrashPoint();
        m_folder.NoteCopied(it->second, stamp);
        if (request.onFileCopied) {
            request.onFileCopied(source, destination);
        }
    };
    // What each copied file holds is digested as it is copied, for its stamp.
    m_real.DigestCopies(true);
    const int result = m_real.ShellCopy(copy);
    m_real.DigestCopies(false);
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

}  // namespace yx::cli
