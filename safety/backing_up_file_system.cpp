#include "safety/backing_up_file_system.h"

#include <algorithm>
#include <set>

#include "safety/content_digest.h"
#include "safety/copy_plan.h"
#include "safety/windows_path.h"

namespace yx::safety {
namespace {

std::string_view Chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool BackingUpFileSystem::Keeping() {
    // A backup that fails on its way still keeps its files from being replaced unkept.
    return m_armed && (m_backup.Begin() || m_backup.Begun());
}

std::optional<FileStamp> BackingUpFileSystem::StampNow(std::u16string_view path) {
    const std::optional<FileStatus> status = m_inner.StatusOf(path);
    const std::optional<std::vector<std::uint8_t>> bytes = m_inner.ReadFileBytes(path);
    if (!status || !bytes) {
        return std::nullopt;
    }
    return FileStamp{status->size, status->modified, DigestOfBytes(Chars(*bytes))};
}

bool BackingUpFileSystem::CreateDirectory(std::u16string_view path) {
    // A directory made loses nothing: one the backup cannot note is made all the same.
    if (Keeping() && !m_inner.PathExists(path)) {
        m_backup.NoteDirectory(path) && m_backup.Commit();
    }
    return m_inner.CreateDirectory(path);
}

int BackingUpFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.function != shell::kFoCopy || !Keeping()) {
        return m_inner.ShellCopy(request);
    }
    // SHFileOperationW tells of no file it writes: what it will write is worked out first.
    const CopyPlan plan = PlanShellCopy(m_inner, request);
    for (const std::u16string& directory : plan.directories) {
        if (!m_inner.PathExists(directory)) {
            m_backup.NoteDirectory(directory);
        }
    }
    std::set<std::u16string> kept;
    std::vector<const PlannedFile*> replaced;
    for (const PlannedFile& file : plan.files) {
        if (!file.replaces) {
            m_backup.NoteAdded(file.destination, file.source);
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> bytes =
            m_inner.ReadFileBytes(file.destination);
        const std::optional<FileStatus> status = m_inner.StatusOf(file.destination);
        if (bytes && m_backup.Keep(file.destination, file.source, *bytes,
                                   FileStamp{status ? status->size : bytes->size(),
                                             status ? status->modified : 0,
                                             {}})) {
            kept.insert(FoldedPath(file.destination));
        }
        replaced.push_back(&file);
    }
    // Nothing is replaced before the entries that bring it back are on disk.
    if (!m_backup.Commit()) {
        kept.clear();
    }
    std::vector<const PlannedFile*> skipped;
    for (const PlannedFile* file : replaced) {
        if (kept.count(FoldedPath(file->destination)) == 0) {
            skipped.push_back(file);
        }
    }
    int result = shell::kOk;
    if (skipped.empty()) {
        result = m_inner.ShellCopy(request);
    } else {
        // The plan without the files passed over: its directories, then each file alone.
        for (const std::u16string& directory : plan.directories) {
            if (!m_inner.PathExists(directory)) {
                m_inner.CreateDirectory(directory);
            }
        }
        for (const PlannedFile& file : plan.files) {
            if (file.replaces && kept.count(FoldedPath(file.destination)) == 0) {
                m_passedOver.push_back(file.destination);
                continue;
            }
            ShellCopyRequest one = request;
            one.from = file.source;
            one.to = DirectoryOf(file.destination);
            one.literalName = true;
            const int code = m_inner.ShellCopy(one);
            if (code != shell::kOk && result == shell::kOk) {
                result = code;
            }
        }
        if (result == shell::kOk) {
            result = kPassedOver;
        }
    }
    for (const PlannedFile& file : plan.files) {
        const bool left = std::any_of(skipped.begin(), skipped.end(),
                                      [&](const PlannedFile* out) { return out == &file; });
        if (!left) {
            m_backup.NoteCopied(file.destination, StampNow(file.destination));
        }
    }
    return result;
}

}  // namespace yx::safety
