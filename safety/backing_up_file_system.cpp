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
    std::vector<std::pair<const PlannedFile*, OwnPath>> linked;
    for (const PlannedFile& file : plan.files) {
        if (!file.replaces) {
            m_backup.NoteAdded(file.destination, file.source);
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> bytes =
            m_inner.ReadFileBytes(file.destination);
        const std::optional<FileStatus> status = m_inner.StatusOf(file.destination);
        OwnPath copy;
        const KeptAs as = bytes ? m_backup.KeepFast(file.destination, file.source, *bytes,
                                                    FileStamp{status ? status->size : bytes->size(),
                                                              status ? status->modified : 0,
                                                              {}},
                                                    &copy)
                                : KeptAs::kNot;
        if (as != KeptAs::kNot) {
            kept.insert(FoldedPath(file.destination));
        }
        if (as == KeptAs::kLink) {
            linked.emplace_back(&file, std::move(copy));
        }
        replaced.push_back(&file);
    }
    // Nothing is replaced before the entries that bring it back are on disk.
    if (!m_backup.Commit()) {
        kept.clear();
    }
    // A file kept by a link loses its name before the copy, which would otherwise write the
    // kept bytes over in place.
    std::vector<const std::pair<const PlannedFile*, OwnPath>*> unnamed;
    for (const auto& link : linked) {
        const std::u16string folded = FoldedPath(link.first->destination);
        if (kept.count(folded) != 0) {
            if (m_inner.RemoveFile(link.first->destination)) {
                unnamed.push_back(&link);
                continue;
            }
            // A name that stays (a read-only file, one that may be written but not removed):
            // its copy becomes a file of its own, and the copy writes the file in place.
            const std::optional<std::vector<std::uint8_t>> bytes =
                m_inner.ReadFileBytes(link.first->destination);
            if (!bytes || !m_backup.Unlink(link.second, *bytes)) {
                kept.erase(folded);
            }
        }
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
        // The plan without the files passed over.
        result = CopyEachFile(m_inner, request, plan, [&](const PlannedFile& file) {
            if (file.replaces && kept.count(FoldedPath(file.destination)) == 0) {
                m_passedOver.push_back(file.destination);
                return true;
            }
            return false;
        });
        if (result == shell::kOk) {
            result = kPassedOver;
        }
    }
    // A copy that did not write a file whose name went gives the earlier one its name again;
    // one that succeeded wrote them all.
    for (const auto* link : unnamed) {
        if (result != shell::kOk && !m_inner.PathExists(link->first->destination)) {
            m_backup.Linker()->LinkBack(link->second, link->first->destination);
        }
    }
    const std::set<const PlannedFile*> left(skipped.begin(), skipped.end());
    for (const PlannedFile& file : plan.files) {
        if (left.count(&file) == 0) {
            m_backup.NoteCopied(file.destination, StampNow(file.destination));
        }
    }
    return result;
}

}  // namespace yx::safety
