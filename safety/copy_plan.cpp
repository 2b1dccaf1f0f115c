/*
 * Works out which directories and files a shell copy would make, without writing to the disk, and
 * later carries such a plan out. PlanShellCopy walks the sources through a Planner, DropRefused
 * strikes out folders the caller's test refuses, and CopyEachFile makes the directories and copies
 * file by file. While planning, two sets of folded paths stand for what the disk does not show
 * yet: directories to be made and files already taken.
 */
#include "safety/copy_plan.h"

#include <map>

#include "common/case_fold.h"
#include "safety/windows_path.h"

namespace yx::safety {
namespace {

// Deeper than any installation directory goes; a link loop stops here.
constexpr int kMaxDepth = 64;

bool HasWildcard(std::u16string_view text) {
    return text.find_first_of(u"*?") != std::u16string_view::npos;
}

// Serves one Plan call: the plan is moved out at the end and the two sets are not cleared, so a
// second call would start from leftovers.
class Planner {
  public:
    explicit Planner(IFileSystem& files) : m_files(files) {}

    CopyPlan Plan(const ShellCopyRequest& request) {
        const std::u16string_view from = request.from;
        const std::size_t slash = from.find_last_of(u"\\/");
        const std::u16string_view last =
            slash == std::u16string_view::npos ? from : from.substr(slash + 1);
        if (request.function != shell::kFoCopy || slash == std::u16string_view::npos) {
            return {};
        }
        const std::u16string directory(from.substr(0, slash));
        if (!request.literalName && HasWildcard(last)) {
            // The destination enters the plan with the first match, so a pattern that finds
            // nothing gives an empty plan.
            bool made = false;
            for (const FileEntry& entry : Entries(from)) {
                if (!made) {
                    EnsureDirectory(request.to);
                    made = true;
                }
                EntryInto(directory + u'\\' + entry.name, entry.isDirectory, request.to, entry.name,
                          0);
            }
            return std::move(m_plan);
        }
        std::vector<FileEntry> self;
        if (std::optional<FileEntry> entry = m_files.FindEntry(from)) {
            self.push_back(std::move(*entry));
        }
        if (self.empty()) {
            return {};
        }
        // Exists is asked before EnsureDirectory, which would make it true. Copying C:\Src with
        // a.txt to D:\New gives D:\New\a.txt when D:\New is missing, and D:\New\Src\a.txt when it
        // is there.
        if (self.front().isDirectory && !Exists(request.to)) {
            EnsureDirectory(request.to);
            TreeInto(std::u16string(from), request.to, 0);
        } else {
            EnsureDirectory(request.to);
            EntryInto(std::u16string(from), self.front().isDirectory, request.to, self.front().name,
                      0);
        }
        return std::move(m_plan);
    }

  private:
    std::vector<FileEntry> Entries(std::u16string_view searchPath) {
        std::vector<FileEntry> entries;
        for (FileEntry& entry : m_files.FindFiles(searchPath)) {
            // ".." would lead the walk up out of the source, and "." back into the same directory.
            if (entry.name != u"." && entry.name != u"..") {
                entries.push_back(std::move(entry));
            }
        }
        return entries;
    }

    bool Exists(std::u16string_view path) {
        return m_madeDirectories.count(FoldedPath(path)) != 0 || m_files.PathExists(path);
    }

    // The name a child already has in a directory, else the name given.
    std::u16string Spelled(const std::u16string& directory, std::u16string_view name) {
        return Spelled(directory, name, m_madeDirectories.count(FoldedPath(directory)) != 0);
    }
    // As above, told whether this copy makes the directory (nothing is in it yet then).
    std::u16string Spelled(const std::u16string& directory, std::u16string_view name, bool made) {
        if (!made) {
            if (std::optional<FileEntry> entry =
                    m_files.FindEntry(directory + u'\\' + std::u16string(name))) {
                return directory + u'\\' + entry->name;
            }
        }
        return directory + u'\\' + std::u16string(name);
    }

    // Goes down part by part, so a missing parent is listed before its child: with only D:\A on
    // disk, "D:\A\B\C" adds D:\A\B, then D:\A\B\C. Empty parts from doubled or trailing slashes
    // are skipped, and the first part is taken as there.
    void EnsureDirectory(std::u16string_view path) {
        std::u16string so_far;
        std::u16string_view rest = path;
        while (!rest.empty()) {
            const std::size_t slash = rest.find_first_of(u"\\/");
            const std::u16string_view part = rest.substr(0, slash);
            rest.remove_prefix(slash == std::u16string_view::npos ? rest.size() : slash + 1);
            if (part.empty()) {
                continue;
            }
            if (so_far.empty()) {
                so_far = std::u16string(part);  // the drive
                continue;
            }
            so_far = Spelled(so_far, part);
            if (!Exists(so_far)) {
                m_madeDirectories.insert(FoldedPath(so_far));
                m_plan.directories.push_back(so_far);
            }
        }
    }

    void EntryInto(const std::u16string& source, bool isDirectory, std::u16string_view directory,
                   std::u16string_view name, int depth) {
        // Depth grows by one for a directory, so entries at 0 to 64 are planned and deeper ones
        // are left out without an error.
        if (depth > kMaxDepth) {
            return;
        }
        const bool made = m_madeDirectories.count(FoldedPath(directory)) != 0;
        const std::u16string target = Spelled(std::u16string(directory), name, made);
        if (isDirectory) {
            if (!Exists(target)) {
                m_madeDirectories.insert(FoldedPath(target));
                m_plan.directories.push_back(target);
            }
            TreeInto(source, target, depth + 1);
            return;
        }
        const std::u16string key = FoldedPath(target);
        // Two sources that fold to one target give one planned file, the first.
        if (!m_written.insert(key).second) {
            return;  // written already by this copy
        }
        // Nothing can be replaced in a directory this copy makes, so the disk is asked only for
        // others.
        const bool replaces = !made && m_files.PathExists(target);
        m_plan.files.push_back({source, target, replaces});
    }

    void TreeInto(const std::u16string& source, const std::u16string& destination, int depth) {
        for (const FileEntry& entry : Entries(source + u"\\*")) {
            EntryInto(source + u'\\' + entry.name, entry.isDirectory, destination, entry.name,
                      depth);
        }
    }

    IFileSystem& m_files;
    CopyPlan m_plan;
    std::set<std::u16string> m_madeDirectories;
    std::set<std::u16string> m_written;
};

}  // namespace

std::u16string FoldedPath(std::u16string_view path) {
    std::u16string folded(path);
    for (char16_t& c : folded) {
        c = c == u'/' ? u'\\' : FoldCase(c);
    }
    // "C:\Acad\" loses its last slash, but "C:\", three characters long, keeps it, as "C:" alone
    // means another place.
    while (folded.size() > 3 && folded.back() == u'\\') {
        folded.pop_back();
    }
    return folded;
}

CopyPlan PlanShellCopy(IFileSystem& files, const ShellCopyRequest& request) {
    return Planner(files).Plan(request);
}

void DropRefused(CopyPlan& plan, const std::function<bool(std::u16string_view)>& refused) {
    std::map<std::u16string, bool> asked;
    // Asks refused once for a folder, however many files go there, under any spelling that folds
    // the same. A file is judged by its own folder alone: refusing D:\A does not by itself drop
    // D:\A\B\x.lsp.
    const auto refusedFolder = [&](std::u16string_view folder) {
        auto [it, added] = asked.emplace(FoldedPath(folder), false);
        if (added) {
            it->second = refused(folder);
        }
        return it->second;
    };
    std::erase_if(plan.directories,
                  [&](const std::u16string& directory) { return refusedFolder(directory); });
    std::erase_if(plan.files, [&](const PlannedFile& file) {
        return refusedFolder(
            std::u16string_view(file.destination).substr(0, file.destination.find_last_of(u"\\/")));
    });
}

int CopyEachFile(IFileSystem& files, const ShellCopyRequest& request, const CopyPlan& plan,
                 const std::function<bool(const PlannedFile&)>& leave) {
    for (const std::u16string& directory : plan.directories) {
        if (!files.PathExists(directory)) {
            files.CreateDirectory(directory);
        }
    }
    int result = shell::kOk;
    for (const PlannedFile& file : plan.files) {
        if (leave(file)) {
            continue;
        }
        ShellCopyRequest one = request;
        // The request's other settings are kept. The target is the folder rather than the file's
        // full path, and literalName keeps the name from being taken as a pattern.
        one.from = file.source;
        one.to = DirectoryOf(file.destination);
        one.literalName = true;
        const int code = files.ShellCopy(one);
        // The first failure is what is returned, and the files after it are still tried: ok, 5,
        // ok, 7 gives 5.
        if (code != shell::kOk && result == shell::kOk) {
            result = code;
        }
    }
    return result;
}

}  // namespace yx::safety
