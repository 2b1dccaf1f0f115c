/*
 * Foretells whether a copy request leads to paths past the shell's limits and, through LongCopy,
 * makes such a copy itself. Both public functions split the source with SplitSource and settle the
 * destination by the same rules, so a change to where copies land has to be made in
 * ReachesPastMaxPath and LongCopy::Run alike. Paths are joined and measured as plain UTF-16
 * strings and get their extended form just before a system call. The question walks the tree
 * without writing; the copy lists the disk anew, with CopyEntry and CopyTree calling each other
 * downwards and CopyOneFile at the leaves.
 */
#include "platform/win32/long_path_copy.h"

#include <vector>

#include "platform/win32/long_path.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

struct Entry {
    std::u16string name;
    DWORD attributes = 0;
};

bool IsDirectoryEntry(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// A directory that is a link (a junction or a symbolic link): copied as a directory, not walked.
bool IsLinkedDirectory(DWORD attributes) {
    return IsDirectoryEntry(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Adds a separator without looking for one, so a root such as "C:\" gives "C:\\name";
// ExtendedLengthPath drops the empty part again.
std::u16string Join(std::u16string_view directory, std::u16string_view name) {
    std::u16string path(directory);
    path += u'\\';
    path.append(name);
    return path;
}

// Stops at three characters so that "C:\" keeps its separator: "C:" alone would mean the current
// directory of that drive.
std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) {
        path.remove_suffix(1);
    }
    return path;
}

// Every entry a search gives, "." and ".." left out.
std::vector<Entry> List(std::u16string_view searchPath) {
    // The names are all gathered before the caller acts on them, so files a copy then adds to the
    // same directory do not turn up in this walk.
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found{};
    UniqueFind search(FindFirstFileW(ExtendedLengthPath(searchPath).c_str(), &found));
    if (!search) {
        return entries;
    }
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") {
            entries.push_back({Narrow16(name), found.dwFileAttributes});
        }
    } while (FindNextFileW(search.get(), &found) != FALSE);
    return entries;
}

DWORD AttributesOf(std::u16string_view path) {
    return GetFileAttributesW(ExtendedLengthPath(path).c_str());
}

// A source split at its last backslash, and whether that last part is a pattern.
struct Source {
    std::u16string_view directory;
    std::u16string_view last;
    bool pattern = false;
};

// The views point into request.from, so the request must outlive the result. "C:\a\*.txt" gives
// directory "C:\a", last "*.txt" and pattern true; with literalName set, the same last part counts
// as a plain name.
Source SplitSource(const ShellCopyRequest& request) {
    const std::u16string_view from = WithoutTrailingSeparators(request.from);
    const std::size_t slash = from.find_last_of(u"\\/");
    Source source;
    source.directory =
        slash == std::u16string_view::npos ? std::u16string_view{} : from.substr(0, slash);
    source.last = slash == std::u16string_view::npos ? from : from.substr(slash + 1);
    source.pattern =
        !request.literalName && source.last.find_first_of(u"*?") != std::u16string_view::npos;
    return source;
}

// A path of 250 characters passes for a file (259) but not for a directory (247).
bool PastLimit(std::u16string_view path, DWORD attributes) {
    return path.size() > (IsDirectoryEntry(attributes) ? kMaxDirectoryLength : kMaxPathLength);
}

// Whether anything below source, copied to destination, has a path too long for the shell.
bool TreeReachesPast(const std::u16string& source, const std::u16string& destination) {
    if (source.size() > kMaxPathLength || destination.size() > kMaxDirectoryLength) {
        return true;
    }
    for (const Entry& entry : List(Join(source, u"*"))) {
        const std::u16string from = Join(source, entry.name);
        const std::u16string to = Join(destination, entry.name);
        // A subdirectory's own two paths are checked at the top of the recursive call; files and
        // links are measured here, as nothing below a link is copied.
        const bool past = IsDirectoryEntry(entry.attributes) && !IsLinkedDirectory(entry.attributes)
                              ? TreeReachesPast(from, to)
                              : from.size() > kMaxPathLength || PastLimit(to, entry.attributes);
        if (past) {
            return true;
        }
    }
    return false;
}

bool EntryReachesPast(const std::u16string& from, const std::u16string& to, DWORD attributes) {
    if (IsDirectoryEntry(attributes) && !IsLinkedDirectory(attributes)) {
        return TreeReachesPast(from, to);
    }
    return from.size() > kMaxPathLength || PastLimit(to, attributes);
}

// One copy request, going on past a failure and keeping the first one's code.
class LongCopy {
  public:
    explicit LongCopy(const ShellCopyRequest& request) : request_(request) {}

    int Run() {
        const Source source = SplitSource(request_);
        const std::u16string_view to = WithoutTrailingSeparators(request_.to);
        if (source.pattern) {
            const std::vector<Entry> matches = List(request_.from);
            if (matches.empty()) {
                return shell::kOk;  // as the shell: nothing matched, no destination made
            }
            if (!MakeDirectories(to)) {
                return static_cast<int>(ERROR_PATH_NOT_FOUND);
            }
            for (const Entry& match : matches) {
                CopyEntry(Join(source.directory, match.name), Join(to, match.name),
                          match.attributes);
            }
            return firstError_;
        }
        const DWORD attributes = AttributesOf(request_.from);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return shell::kErrorSourceMissing;
        }
        const std::u16string from(WithoutTrailingSeparators(request_.from));
        if (IsDirectoryEntry(attributes)) {
            // Into the destination when it is there; else the copy becomes it.
            const DWORD existing = AttributesOf(to);
            // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it is ruled out
            // first. With "C:\a" copied to "D:\b", the tree lands in "D:\b\a" when "D:\b" is a
            // directory. When "D:\b" is a file, CopyTree is given that path and MakeDirectories
            // reports the failure.
            const bool into = existing != INVALID_FILE_ATTRIBUTES && IsDirectoryEntry(existing);
            CopyTree(from, into ? Join(to, source.last) : std::u16string(to));
            return firstError_;
        }
        // For a single file the destination is taken as a directory, not as a new name: "C:\a.txt"
        // to "D:\b" gives "D:\b\a.txt".
        if (!MakeDirectories(to)) {
            return static_cast<int>(ERROR_PATH_NOT_FOUND);
        }
        CopyOneFile(from, Join(to, source.last));
        return firstError_;
    }

  private:
    void Fail(DWORD error) {
        if (firstError_ == 0) {
            // A zero code is replaced so that a failure cannot come back from Run as 0, which
            // means success.
            firstError_ = static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE);
        }
    }

    // Makes every missing level; true when the directory is there at the end.
    static bool MakeDirectories(std::u16string_view directory) {
        const std::wstring path = ExtendedLengthPath(directory);
        // From the separator after "\\?\C:" or after "\\?\UNC\server\share" on.
        const bool unc = path.rfind(L"\\\\?\\UNC\\", 0) == 0;
        // In "\\?\C:\a\b" index 6 is the separator after the drive. The loop then makes "\\?\C:\a"
        // and, once find gives npos, the whole path.
        std::size_t at = 6;
        if (unc) {
            const std::size_t server = path.find(L'\\', 8);
            at = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        }
        while (at != std::wstring::npos && at < path.size()) {
            at = path.find(L'\\', at + 1);
            // The result is ignored, since levels that exist already fail here; the attributes
            // read after the loop decide.
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && IsDirectoryEntry(attributes);
    }

    void CopyEntry(const std::u16string& from, const std::u16string& to, DWORD attributes) {
        if (IsDirectoryEntry(attributes)) {
            CopyTree(from, to);
        } else {
            CopyOneFile(from, to);
        }
    }

    void CopyTree(const std::u16string& from, const std::u16string& to) {
        // A failure gives up this subtree alone; the caller goes on with its next entry.
        if (!MakeDirectories(to)) {
            Fail(ERROR_PATH_NOT_FOUND);
            return;
        }
        // Tested after the directory was made, so a link leaves a plain directory at the
        // destination with nothing copied into it. Run hands the top directory in without testing
        // it for a link.
        if (IsLinkedDirectory(AttributesOf(from))) {
            return;
        }
        for (const Entry& entry : List(Join(from, u"*"))) {
            CopyEntry(Join(from, entry.name), Join(to, entry.name), entry.attributes);
        }
    }

    void CopyOneFile(const std::u16string& from, const std::u16string& to) {
        const std::wstring source = ExtendedLengthPath(from);
        const std::wstring destination = ExtendedLengthPath(to);
        // CopyFileW refuses a read-only or hidden destination, which the shell replaces; the
        // copy gives it the source's attributes.
        const DWORD existing = GetFileAttributesW(destination.c_str());
        const bool guarded = existing != INVALID_FILE_ATTRIBUTES && !IsDirectoryEntry(existing) &&
                             (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) != 0;
        if (guarded) {
            SetFileAttributesW(destination.c_str(),
                               existing & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        }
        if (!CopyFileW(source.c_str(), destination.c_str(), /*bFailIfExists=*/FALSE)) {
            // Read at once, as SetFileAttributesW below may overwrite the thread's last error.
            const DWORD error = GetLastError();
            if (guarded) {
                SetFileAttributesW(destination.c_str(), existing);
            }
            Fail(error);
            return;
        }
        if (request_.onFileCopied) {
            request_.onFileCopied(from, to);
        }
    }

    // Held by reference: the request must outlive the LongCopy, as it does in CopyPastMaxPath,
    // where the object is a temporary.
    const ShellCopyRequest& request_;
    int firstError_ = 0;
};

}  // namespace

bool ReachesPastMaxPath(const ShellCopyRequest& request) {
    const std::u16string_view to = WithoutTrailingSeparators(request.to);
    if (request.from.size() > kMaxPathLength || to.size() > kMaxDirectoryLength) {
        return true;
    }
    const Source source = SplitSource(request);
    if (source.pattern) {
        for (const Entry& match : List(request.from)) {
            if (EntryReachesPast(Join(source.directory, match.name), Join(to, match.name),
                                 match.attributes)) {
                return true;
            }
        }
        return false;
    }
    const DWORD attributes = AttributesOf(request.from);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;  // the shell tells of a missing source itself
    }
    const std::u16string from(WithoutTrailingSeparators(request.from));
    if (IsDirectoryEntry(attributes)) {
        const DWORD existing = AttributesOf(to);
        // The same choice as in Run, so that the lengths measured are those the copy would have.
        const bool into = existing != INVALID_FILE_ATTRIBUTES && IsDirectoryEntry(existing);
        return EntryReachesPast(from, into ? Join(to, source.last) : std::u16string(to),
                                attributes);
    }
    // The source's length was tested at the top, so the new file's path is what remains. A
    // destination of 240 characters leaves room for a name of 18: 240 + 1 + 18 = 259.
    return Join(to, source.last).size() > kMaxPathLength;
}

int CopyPastMaxPath(const ShellCopyRequest& request) { return LongCopy(request).Run(); }

}  // namespace yx
