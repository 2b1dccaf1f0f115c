/*
 * Presents a bundle's files as a read-only directory tree on top of another file layer. The
 * constructor builds a map of nodes keyed by folded relative path. Each call first asks Inside
 * whether its path belongs to the tree: if not, the layer answers, otherwise the nodes do. Copies
 * out of the tree go from ShellCopy through CopyNode, CopyFiles or CopyFile, which put the bytes
 * into the staging area, let the layer copy them from there and then clear the area. They share
 * that one area, so a copy must be finished and unstaged before the next is staged.
 */
#include "bundle/overlay_files.h"

#include "common/case_fold.h"
#include "common/wildcard_match.h"

namespace yx::bundle {
namespace {

// What the shell gives for a folder it will not write into, and for a write that failed.
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorWriteFault = 29;
// What it gives once the copy was stopped.
constexpr int kErrorCancelled = 1223;

// Brings a path to one form for comparing and joining: "C:/ORVIK/" becomes "C:\ORVIK". The limit
// of three characters keeps the backslash of a drive's root, "C:\", which without it would mean
// something else.
std::u16string Trimmed(std::u16string_view path) {
    std::u16string text(path);
    for (char16_t& c : text) {
        if (c == u'/')
            c = u'\\';
    }
    while (text.size() > 3 && text.back() == u'\\') {
        text.pop_back();
    }
    return text;
}

// The view points into the caller's text, as NameOf's does. "C:\ORVIK\*.pat" gives "C:\ORVIK" here
// and "*.pat" there; a path without a separator has an empty parent and is all name.
std::u16string_view ParentOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

std::u16string_view NameOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Leaves out the separator at the top, so that keys have the form Inside returns, without a
// leading backslash.
std::u16string Child(const std::u16string& relative, std::u16string_view name) {
    return relative.empty() ? std::u16string(name) : relative + u"\\" + std::u16string(name);
}

}  // namespace

// Nodes keep pointers into files, so that vector must outlive this object and must not be changed.
// folded_ is made from directory_ and relies on being declared after it.
OverlayFileSystem::OverlayFileSystem(IFileSystem& layer, std::u16string_view directory,
                                     const std::vector<BundleFile>& files, IStagingArea& staging)
    : layer_(layer),
      directory_(Trimmed(directory)),
      folded_(Folded(directory_)),
      staging_(staging) {
    // The directory itself, present even when the bundle has no files. Its empty name marks it for
    // FindEntry and ShellCopy.
    nodes_[u""] = Node{};
    // Walks each name part by part and makes the directories on the way: "Patterns\bricks.pat"
    // adds a node for "Patterns" below "" and then one for the file below that.
    for (const BundleFile& file : files) {
        std::u16string relative;
        std::size_t start = 0;
        const std::u16string& name = file.windowsName;
        while (start < name.size()) {
            std::size_t end = name.find(u'\\', start);
            const bool last = end == std::u16string::npos;
            end = last ? name.size() : end;
            const std::u16string part = name.substr(start, end - start);
            const std::u16string parent = relative;
            relative = Child(relative, Folded(part));
            // Two names that differ only in case share a node: the first spelling stays, the child
            // is listed once, and the later file takes the place of the earlier one.
            auto [at, added] = nodes_.try_emplace(relative, Node{part, nullptr, {}});
            if (added) {
                nodes_[parent].children.push_back(relative);
            }
            if (last) {
                at->second.file = &file;
            }
            start = end + 1;
        }
    }
}

// The result is already folded and can be used as a key of nodes_. It says only where the path
// lies, not that the bundle has anything there.
std::optional<std::u16string> OverlayFileSystem::Inside(std::u16string_view path) const {
    // Without a directory nothing lies inside, and every call goes to the layer.
    if (directory_.empty()) {
        return std::nullopt;
    }
    const std::u16string folded = Folded(Trimmed(path));
    if (folded == folded_) {
        return u"";
    }
    // The separator test keeps neighbours out: with the directory "C:\ORVIK", the path
    // "C:\ORVIK2\a" has the same first characters but a "2" where the backslash must be.
    if (folded.size() > folded_.size() + 1 && folded.compare(0, folded_.size(), folded_) == 0 &&
        folded[folded_.size()] == u'\\') {
        return folded.substr(folded_.size() + 1);
    }
    return std::nullopt;
}

// Null stands both for a path outside and for one the bundle lacks; callers that must tell these
// apart ask Inside first.
const OverlayFileSystem::Node* OverlayFileSystem::NodeAt(std::u16string_view path) const {
    const auto relative = Inside(path);
    if (!relative) {
        return nullptr;
    }
    const auto found = nodes_.find(*relative);
    return found == nodes_.end() ? nullptr : &found->second;
}

bool OverlayFileSystem::PathExists(std::u16string_view path) {
    return Inside(path) ? NodeAt(path) != nullptr : layer_.PathExists(path);
}

bool OverlayFileSystem::IsDirectory(std::u16string_view path) {
    if (!Inside(path)) {
        return layer_.IsDirectory(path);
    }
    const Node* node = NodeAt(path);
    return node != nullptr && node->file == nullptr;
}

std::optional<FileEntry> OverlayFileSystem::FindEntry(std::u16string_view path) {
    if (!Inside(path)) {
        return layer_.FindEntry(path);
    }
    const Node* node = NodeAt(path);
    if (node == nullptr || node->name.empty()) {
        return std::nullopt;
    }
    return FileEntry{node->name, node->file == nullptr};
}

bool OverlayFileSystem::CreateDirectory(std::u16string_view path) {
    return Inside(path) ? false : layer_.CreateDirectory(path);
}

// Wildcards count only in the last part of searchPath; the part before it has to name a folder
// exactly.
std::vector<FileEntry> OverlayFileSystem::FindFiles(std::u16string_view searchPath) {
    const std::u16string_view folder = ParentOf(searchPath);
    if (!Inside(folder)) {
        return layer_.FindFiles(searchPath);
    }
    std::vector<FileEntry> found;
    const Node* node = NodeAt(folder);
    if (node == nullptr || node->file != nullptr) {
        return found;
    }
    const std::u16string_view pattern = NameOf(searchPath);
    // A Windows directory search lists these two as well, so callers see what they would get from
    // a disk.
    if (pattern == u"*" || pattern == u"*.*") {
        found.push_back({u".", true});
        found.push_back({u"..", true});
    }
    for (const std::u16string& child : node->children) {
        const Node& entry = nodes_.at(child);
        if (MatchesWildcard(entry.name, pattern)) {
            found.push_back({entry.name, entry.file == nullptr});
        }
    }
    return found;
}

// A folder, a missing file and bytes that cannot be had from the bundle all give nothing; the
// reason in error goes no further, as the interface has no place for it.
std::optional<std::vector<std::uint8_t>> OverlayFileSystem::ReadFileBytes(
    std::u16string_view path) {
    if (!Inside(path)) {
        return layer_.ReadFileBytes(path);
    }
    const Node* node = NodeAt(path);
    if (node == nullptr || node->file == nullptr) {
        return std::nullopt;
    }
    std::string error;
    const auto bytes = FileBytes(*node->file, &error);
    if (!bytes) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

int OverlayFileSystem::CopyFile(const Node& node, const std::u16string& destination,
                                const ShellCopyRequest& request) {
    // One file's bytes at a time, read from the bundle for this copy alone.
    std::string error;
    std::optional<std::u16string> staged;
    if (const auto bytes = FileBytes(*node.file, &error)) {
        staged = staging_.Stage(node.name, *bytes, node.file->fileTime);
    }
    if (!staged) {
        return kErrorWriteFault;
    }
    // The bundle's path as it spells it, for whoever hears of the copy.
    const std::u16string source = directory_ + u"\\" + node.file->windowsName;
    // Noted before the copy runs, so that the pair is there even when the copy fails. Entries
    // outlive Unstage, for StagedPaths.
    staged_[*staged] = source;
    ShellCopyRequest copy;
    copy.function = request.function;
    copy.flags = request.flags;
    copy.from = *staged;
    copy.to = destination;
    // The staged path is one exact file, so the layer must not read its name as a pattern.
    copy.literalName = true;
    if (request.onFileCopied) {
        // Captures locals by reference, so it is good only while the ShellCopy call below runs.
        copy.onFileCopied = [&](std::u16string_view, std::u16string_view to) {
            request.onFileCopied(source, to);
        };
    }
    const int result = layer_.ShellCopy(copy);
    staging_.Unstage();
    return result;
}

// Copies in batches and goes on after a failure, returning the first one; only a cancelled copy
// ends it early. The files must come from one folder, since a batch is told apart by name alone.
// An empty list gives kOk.
int OverlayFileSystem::CopyFiles(const std::vector<const Node*>& files,
                                 const std::u16string& destination,
                                 const ShellCopyRequest& request) {
    int result = shell::kOk;
    std::size_t next = 0;
    while (next < files.size()) {
        // A batch of files staged side by side, no more of them nor of their bytes on disk at
        // once than these; a file that cannot join it is copied alone.
        constexpr std::size_t kBatchFiles = 256;
        constexpr std::uint64_t kBatchBytes = 64u << 20;
        const Node& first = *files[next];
        std::string error;
        std::optional<std::u16string> staged;
        std::uint64_t bytesStaged = 0;
        if (const auto bytes = FileBytes(*first.file, &error)) {
            staged = staging_.Stage(first.name, *bytes, first.file->fileTime);
            bytesStaged = bytes->size();
        }
        // The first file of a batch could not be read or staged: it counts as failed, the area is
        // cleared, and the next file starts a new batch.
        if (!staged) {
            staging_.Unstage();
            result = result == shell::kOk ? kErrorWriteFault : result;
            ++next;
            continue;
        }
        // The layer reports staged paths; this leads from their last part back to the bundle's
        // path. Folded names are unique within one folder, so no two files share a key.
        std::map<std::u16string, std::u16string> batch;  // folded staged name: bundle path
        auto join = [&](const Node& node, const std::u16string& at) {
            const std::u16string source = directory_ + u"\\" + node.file->windowsName;
            staged_[at] = source;
            batch[Folded(NameOf(at))] = source;
        };
        join(first, *staged);
        std::size_t end = next + 1;
        // The byte limit is tested before the next file is read: with 60 MiB staged, a file of 10
        // MiB still joins, and the batch then closes.
        while (end < files.size() && end - next < kBatchFiles && bytesStaged < kBatchBytes) {
            const Node& node = *files[end];
            const auto bytes = FileBytes(*node.file, &error);
            const auto beside =
                bytes ? staging_.StageBeside(node.name, *bytes, node.file->fileTime) : std::nullopt;
            // Not a failure yet. The batch ends before this file, which becomes the first of the
            // next one and is tried there with Stage.
            if (!beside) {
                break;
            }
            bytesStaged += bytes->size();
            join(node, *beside);
            ++end;
        }
        ShellCopyRequest copy;
        copy.function = request.function;
        copy.flags = request.flags;
        copy.to = destination;
        // One file is copied by its exact path. Several are copied by a pattern over the staging
        // folder, which works because that folder holds this batch and nothing else.
        if (end == next + 1) {
            copy.from = *staged;
            copy.literalName = true;
        } else {
            copy.from = std::u16string(ParentOf(*staged)) + u"\\*";
        }
        if (request.onFileCopied) {
            copy.onFileCopied = [&](std::u16string_view from, std::u16string_view to) {
                const auto found = batch.find(Folded(NameOf(from)));
                request.onFileCopied(found == batch.end() ? std::u16string(from) : found->second,
                                     to);
            };
        }
        const int each = layer_.ShellCopy(copy);
        staging_.Unstage();
        // Checked after Unstage, so that a stopped copy leaves nothing staged.
        if (each == kErrorCancelled) {
            return each;
        }
        if (result == shell::kOk) {
            result = each;
        }
        next = end;
    }
    return result;
}

// A file goes to destination as given; a folder's contents go into destination, its files first
// and then each subfolder by recursion. An empty folder is still made.
int OverlayFileSystem::CopyNode(const std::u16string& relative, const std::u16string& destination,
                                const ShellCopyRequest& request) {
    const Node& node = nodes_.at(relative);
    if (node.file != nullptr) {
        return CopyFile(node, destination, request);
    }
    // The folder is made first: the shell would not make it for a batch of one file (it would
    // take the folder's name for the file's).
    if (!layer_.PathExists(destination) && !layer_.CreateDirectory(destination)) {
        return kErrorWriteFault;
    }
    std::vector<const Node*> files;
    for (const std::u16string& child : node.children) {
        const Node& entry = nodes_.at(child);
        if (entry.file != nullptr) {
            files.push_back(&entry);
        }
    }
    // All files of this folder are handed over together, so that they can share batches.
    int result = CopyFiles(files, destination, request);
    if (result == kErrorCancelled) {
        return result;
    }
    for (const std::u16string& child : node.children) {
        const Node& entry = nodes_.at(child);
        if (entry.file != nullptr) {
            continue;
        }
        const int each = CopyNode(child, destination + u"\\" + entry.name, request);
        if (each == kErrorCancelled) {
            return each;
        }
        if (result == shell::kOk) {
            result = each;
        }
    }
    return result;
}

// The destination is checked first, so a copy into the tree is refused wherever it comes from. A
// copy with both ends outside passes to the layer unchanged.
int OverlayFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (Inside(request.to)) {
        return kErrorAccessDenied;
    }
    const auto relative = Inside(request.from);
    if (!relative) {
        return layer_.ShellCopy(request);
    }
    // With literalName set, "*" and "?" are ordinary characters and the path is looked up as a
    // node.
    const std::u16string_view last = NameOf(request.from);
    const bool pattern =
        !request.literalName && last.find_first_of(u"*?") != std::u16string_view::npos;
    // Without a trailing backslash, so that names can be joined on with one separator.
    const std::u16string to = Trimmed(request.to);
    if (pattern) {
        const Node* folder = NodeAt(ParentOf(request.from));
        if (folder == nullptr || folder->file != nullptr) {
            return shell::kErrorSourceMissing;
        }
        std::vector<const Node*> files;
        for (const std::u16string& child : folder->children) {
            const Node& entry = nodes_.at(child);
            if (entry.file != nullptr && MatchesWildcard(entry.name, last)) {
                files.push_back(&entry);
            }
        }
        // Files before directories, as in CopyNode. A pattern that matches nothing copies nothing
        // and returns kOk.
        int result = CopyFiles(files, to, request);
        if (result == kErrorCancelled) {
            return result;
        }
        for (const std::u16string& child : folder->children) {
            const Node& entry = nodes_.at(child);
            if (entry.file != nullptr || !MatchesWildcard(entry.name, last)) {
                continue;
            }
            // A directory that matches goes whole, into one of its name.
            const int each = CopyNode(child, to + u"\\" + entry.name, request);
            if (each == kErrorCancelled) {
                return each;
            }
            if (result == shell::kOk) {
                result = each;
            }
        }
        return result;
    }
    const auto found = nodes_.find(*relative);
    if (found == nodes_.end()) {
        return shell::kErrorSourceMissing;
    }
    if (found->second.file != nullptr) {
        return CopyFile(found->second, to, request);
    }
    // A directory merges into one of its name where the destination exists, and becomes the
    // destination where it does not.
    const std::u16string name =
        found->second.name.empty() ? std::u16string(NameOf(directory_)) : found->second.name;
    // Copying "C:\ORVIK\Patterns" to "D:\New" fills "D:\New\Patterns" when "D:\New" exists, and
    // "D:\New" itself when it does not.
    return CopyNode(*relative, layer_.PathExists(to) ? to + u"\\" + name : to, request);
}

}  // namespace yx::bundle
