/*
 * Path lookups ask two in-memory records first, the directories made and the files copied, and go
 * to the inner file system when neither holds the folded path; FindFiles instead starts from the
 * inner listing and adds what is recorded. CreateDirectory and ShellCopy fill those records, and
 * ShellCopy plans through this same object. A copied file is kept as the path of its source, not
 * as bytes. Both calls clear m_refusal on entry, so its text must be taken before the next one.
 */
#include "safety/rehearsal_file_system.h"

#include <algorithm>

#include "common/case_fold.h"
#include "common/wildcard_match.h"
#include "safety/copy_plan.h"
#include "safety/windows_path.h"

namespace yx::safety {
namespace {

// What the copy gives for a folder it refuses to write into.
constexpr int kErrorAccessDenied = 5;

// Cuts at the last separator of either kind: C:\a\b gives C:\a, and a path without one gives an
// empty view. The result points into the caller's text and must not outlive it.
std::u16string_view ParentOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

}  // namespace

// Goes past the rehearsal's own records, which is why ShellCopy can use it for sizeBefore. When
// the hook is set its answer is final: nothing from it does not lead on to StatusOf.
std::optional<std::uint64_t> RehearsalFileSystem::InnerSize(std::u16string_view path) {
    if (m_hooks.fileSize) {
        return m_hooks.fileSize(path);
    }
    const std::optional<FileStatus> status = Inner().StatusOf(path);
    return status ? std::optional<std::uint64_t>(status->size) : std::nullopt;
}

std::optional<std::string> RehearsalFileSystem::Refusal(std::u16string_view folder) {
    return m_hooks.writeRefusal ? m_hooks.writeRefusal(folder) : std::nullopt;
}

std::optional<FileEntry> RehearsalFileSystem::Made(std::u16string_view path) const {
    const std::u16string folded = FoldedPath(path);
    if (auto it = m_directories.find(folded); it != m_directories.end()) {
        // The name comes from the stored spelling, not from the path asked for: after making
        // C:\New, a lookup of c:\NEW gives New.
        return FileEntry{std::u16string(NameOf(m_directoryOrder[it->second])), true};
    }
    if (auto it = m_fileIndex.find(folded); it != m_fileIndex.end()) {
        return FileEntry{std::u16string(NameOf(m_files[it->second].destination)), false};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RehearsalFileSystem::SizeOf(std::u16string_view path) {
    auto it = m_fileIndex.find(FoldedPath(path));
    if (it != m_fileIndex.end()) {
        return m_files[it->second].sizeAfter;
    }
    return InnerSize(path);
}

bool RehearsalFileSystem::PathExists(std::u16string_view path) {
    return Made(path).has_value() || Inner().PathExists(path);
}

bool RehearsalFileSystem::IsDirectory(std::u16string_view path) {
    if (std::optional<FileEntry> made = Made(path)) {
        return made->isDirectory;
    }
    return Inner().IsDirectory(path);
}

std::optional<FileEntry> RehearsalFileSystem::FindEntry(std::u16string_view path) {
    if (std::optional<FileEntry> made = Made(path)) {
        return made;
    }
    return Inner().FindEntry(path);
}

bool RehearsalFileSystem::CreateDirectory(std::u16string_view path) {
    m_refusal.clear();
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) {
        path.remove_suffix(1);
    }
    const std::u16string_view parent = ParentOf(path);
    // These failures leave m_refusal empty, which tells them apart from a folder refused by the
    // world below.
    if (parent.empty() || PathExists(path) || !PathExists(parent)) {
        return false;
    }
    if (std::optional<std::string> why = Refusal(path)) {
        m_refusal = std::move(*why);
        return false;
    }
    // The size is taken before the push below, so it is the index the new spelling is about to
    // get.
    m_directories.emplace(FoldedPath(path), m_directoryOrder.size());
    m_directoryOrder.emplace_back(path);
    return true;
}

int RehearsalFileSystem::ShellCopy(const ShellCopyRequest& request) {
    m_refusal.clear();
    CopyPlan plan = PlanShellCopy(*this, request);
    // As the copy itself: a missing source is an error, a pattern in a missing directory
    // whatever the world's copy makes of it.
    const bool pattern = !request.literalName &&
                         NameOf(request.from).find_first_of(u"*?") != std::u16string_view::npos;
    // An empty plan is no error by itself, as a pattern may match nothing in a folder that exists.
    // For C:\a\*.txt the check is therefore on C:\a.
    if (plan.files.empty() && plan.directories.empty() &&
        !PathExists(pattern ? ParentOf(request.from) : std::u16string_view(request.from))) {
        return pattern ? m_hooks.patternInMissingDirectory : shell::kErrorSourceMissing;
    }
    // As the copy itself: nothing goes into a folder the world below refuses, the rest goes;
    // the destination is what it names first.
    if (!plan.files.empty() || !plan.directories.empty()) {
        m_refusal = Refusal(request.to).value_or("");
    }
    DropRefused(plan, [&](std::u16string_view folder) {
        std::optional<std::string> why = Refusal(folder);
        // Only the first reason is kept, but the return value still reports each refused folder.
        if (why && m_refusal.empty()) {
            m_refusal = std::move(*why);
        }
        return why.has_value();
    });
    for (const std::u16string& directory : plan.directories) {
        // A folder already recorded keeps its index and first spelling, and the order list grows
        // only when the map does.
        if (m_directories.emplace(FoldedPath(directory), m_directoryOrder.size()).second) {
            m_directoryOrder.push_back(directory);
        }
    }
    for (const PlannedFile& file : plan.files) {
        const std::u16string key = FoldedPath(file.destination);
        auto it = m_fileIndex.find(key);
        if (it == m_fileIndex.end()) {
            m_fileIndex.emplace(key, m_files.size());
            // The size before comes from below, the size after from the rehearsal. Copying a
            // 10-byte A over a 4-byte B records 4 and 10; copying B to a new C then records
            // nothing and 10.
            m_files.push_back(
                {file.destination, file.source, InnerSize(file.destination), SizeOf(file.source)});
        } else {
            // sizeBefore is left alone, so it still tells the size before the whole run, not
            // before this copy.
            m_files[it->second].source = file.source;
            m_files[it->second].sizeAfter = SizeOf(file.source);
        }
        // Called once the record is in place, so a callback that looks up the destination finds
        // it.
        if (request.onFileCopied) {
            request.onFileCopied(file.source, file.destination);
        }
    }
    return m_refusal.empty() ? shell::kOk : kErrorAccessDenied;
}

std::vector<FileEntry> RehearsalFileSystem::FindFiles(std::u16string_view searchPath) {
    std::vector<FileEntry> found = Inner().FindFiles(searchPath);
    const std::u16string directory = FoldedPath(ParentOf(searchPath));
    const std::u16string_view pattern = NameOf(searchPath);
    // A directory the rehearsal made is not below, and lists as a new one would.
    if ((pattern == u"*" || pattern == u"*.*") && m_directories.count(directory) != 0) {
        found.push_back({u".", true});
        found.push_back({u"..", true});
    }
    auto add = [&](std::u16string_view path, bool isDirectory) {
        if (FoldedPath(ParentOf(path)) != directory) {
            return;
        }
        const std::u16string_view name = NameOf(path);
        if (!MatchesWildcard(name, pattern)) {
            return;
        }
        // A copy over a file that exists below keeps the entry from below, with its spelling, and
        // is not listed twice.
        const bool known = std::any_of(found.begin(), found.end(), [&](const FileEntry& entry) {
            return EqualsIgnoreCase(entry.name, name);
        });
        if (!known) {
            found.push_back({std::u16string(name), isDirectory});
        }
    };
    for (const std::u16string& made : m_directoryOrder) {
        add(made, true);
    }
    for (const RehearsedFile& file : m_files) {
        add(file.destination, false);
    }
    return found;
}

std::optional<std::vector<std::uint8_t>> RehearsalFileSystem::ReadFileBytes(
    std::u16string_view path) {
    auto it = m_fileIndex.find(FoldedPath(path));
    if (it != m_fileIndex.end()) {
        // Its source may itself be one the rehearsal copied.
        return ReadFileBytes(m_files[it->second].source);
    }
    return Inner().ReadFileBytes(path);
}

std::optional<FileStatus> RehearsalFileSystem::StatusOf(std::u16string_view path) {
    if (m_directories.count(FoldedPath(path)) != 0) {
        return std::nullopt;
    }
    auto it = m_fileIndex.find(FoldedPath(path));
    if (it != m_fileIndex.end()) {
        return StatusOf(m_files[it->second].source);
    }
    return Inner().StatusOf(path);
}

}  // namespace yx::safety
