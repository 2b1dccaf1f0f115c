#include "safety/keep_newer_file_system.h"

#include <optional>
#include <set>

#include "safety/copy_plan.h"
#include "safety/windows_path.h"

namespace yx::safety {

std::u16string KeepNewerFileSystem::Fold(std::u16string_view path) {
    ++m_folds;
    return FoldedPath(path);
}

int KeepNewerFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.function != shell::kFoCopy) {
        return Inner().ShellCopy(request);
    }
    // The shell tells of no file it will write: what it would write is worked out first.
    const CopyPlan plan = PlanShellCopy(Inner(), request);
    std::set<const PlannedFile*> left;
    for (const PlannedFile& file : plan.files) {
        if (!file.replaces) {
            continue;
        }
        // StatusOf gives nothing for a directory, and for what it cannot read.
        const std::optional<FileStatus> here = Inner().StatusOf(file.destination);
        const std::optional<FileStatus> there = Inner().StatusOf(file.source);
        if (!here || !there || here->modified <= there->modified) {
            continue;
        }
        left.insert(&file);
        if (m_keptFolded.insert(Fold(file.destination)).second) {
            m_kept.push_back({file.destination, file.source, here->modified, there->modified});
        }
    }
    if (left.empty()) {
        return Inner().ShellCopy(request);
    }
    // The plan without the files kept.
    return CopyEachFile(Inner(), request, plan,
                        [&](const PlannedFile& file) { return left.count(&file) != 0; });
}

}  // namespace yx::safety
