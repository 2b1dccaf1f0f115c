#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace yx::safety {

// One file a shell copy writes: where from, where to, and whether a file is there already.
struct PlannedFile {
    std::u16string source;
    std::u16string destination;
    bool replaces = false;
};

// What a shell copy request would do, worked out through the file layer's own lookups so
// that letter case, patterns and merging follow the same rules as the copy itself: the
// directories it makes, in order, and the files it writes.
struct CopyPlan {
    std::vector<std::u16string> directories;
    std::vector<PlannedFile> files;
};

// As SHFileOperationW copies: a wildcard match within one directory (nothing matching makes
// nothing), a single file, or a directory merged into the destination, or becoming it when
// the destination is missing. Devices and the like count as files here.
CopyPlan PlanShellCopy(IFileSystem& files, const ShellCopyRequest& request);

// Takes out of a plan what goes into folders that refused(folder) says the file layer will not
// write into (nor make): the directories it would make there and the files it would write.
// refused is asked once a folder.
void DropRefused(CopyPlan& plan, const std::function<bool(std::u16string_view)>& refused);

// Carries out a plan as request's shell copy would, but a file at a time, so that the files
// leave(file) names are left as they are: the plan's directories first, then each other file
// copied alone under its name. The first failure's code, else shell::kOk.
int CopyEachFile(IFileSystem& files, const ShellCopyRequest& request, const CopyPlan& plan,
                 const std::function<bool(const PlannedFile&)>& leave);

// A path folded for comparison, as the file layer compares names.
std::u16string FoldedPath(std::u16string_view path);

}  // namespace yx::safety
