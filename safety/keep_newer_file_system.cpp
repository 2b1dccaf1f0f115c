#include "safety/keep_newer_file_system.h"

#include <algorithm>
#include <optional>
#include <set>

#include "safety/copy_plan.h"
#include "safety/windows_path.h"

namespace yx::safety {

int KeepNewerFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.function != shell::kFoCopy) {
        return m_inner.ShellCopy(request);
    }
    // The shell tells of no file it will write: what it would write is worked out first.
    const CopyPlan plan = PlanShellCopy(m_inner, request);
    std::set<const PlannedFile*> left;
    for (const PlannedFile& file : plan.files) {
        if (!file.replaces) {
            continue;
        }
        // StatusOf gives nothing for a directory, and for what it cannot read.
        const std::optional<FileStatus> here = m_times.StatusOf(file.destination);
        const std::optional<FileStatus> there = m_times.StatusOf(file.source);
        if (!here || !there || here->modified <= there->modified) {
            continue;
        }
        left.insert(&file);
        const std::u16string folded = FoldedPath(file.destination);
        const bool listed = std::any_of(m_kept.begin(), m_kept.end(), [&](const KeptNewerFile& k) {
            return FoldedPath(k.destination) == folded;
        });
        if (!listed) {
            m_kept.push_back({file.destination, file.source, here->modified, there->modified});
        }
    }
    if (left.empty()) {
        return m_inner.ShellCopy(request);
    }
    // The plan without the files kept: its directories, then each other file alone.
    for (const std::u16string& directory : plan.directories) {
        if (!m_inner.PathExists(directory)) {
            m_inner.CreateDirectory(directory);
        }
    }
    int result = shell::kOk;
    for (const PlannedFile& file : plan.files) {
        if (left.count(&file) != 0) {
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
    return result;
}

}  // namespace yx::safety
