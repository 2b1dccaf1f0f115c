/*
 * Gathers the support files that an item mask selects in an installation directory, without
 * keeping their contents. CollectSupportFiles turns the mask into folders and patterns and runs
 * them through one Collector, whose Pattern and Tree list directories and pass each file to Take.
 * Take alone decides: a file is recorded, passed over with a note in skipped, or ends the whole
 * collection with an error. The Collector's set of names seen spans all patterns, so one instance
 * must serve the whole run.
 */
#include "host/yxmigrate/bundle/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "bundle/entry_name.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "engine/support_file_names.h"
#include "session/item_mask.h"

namespace yx::cli {
namespace {

// A support file is a font or a text; anything larger is no such file.
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
// Windows file times count steps of 100 nanoseconds from 1601, while stat counts seconds from
// 1970; these two convert between them.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;

// Which side of IsProductDefinedName a pattern keeps; kAny does not ask.
enum class Kind { kAny, kProductDefined, kUserDefined };

// True from its methods means go on, even when files were passed over; false means stop, with the
// reason in Error().
class Collector {
  public:
    Collector(PosixFileSystem& files, const std::u16string& root, std::vector<std::string>* skipped)
        : files_(files), root_(root), skipped_(skipped) {}

    // The files of one pattern in root\folder ("" for root itself).
    bool Pattern(const std::u16string& folder, const std::u16string& pattern, Kind kind) {
        // An empty folder must not add a separator of its own, or the path would hold two in a
        // row.
        const std::u16string directory = folder.empty() ? root_ : root_ + u"\\" + folder;
        for (const FileEntry& entry : files_.FindFiles(directory + u"\\" + pattern)) {
            if (entry.isDirectory) {
                continue;
            }
            // Passes over a file whose side is not the wanted one: for kUserDefined the right-hand
            // comparison is false, so a product's name (true) differs and is left out.
            if (kind != Kind::kAny &&
                IsProductDefinedName(entry.name) != (kind == Kind::kProductDefined)) {
                continue;
            }
            if (!Take(folder.empty() ? entry.name : folder + u"\\" + entry.name)) {
                return false;
            }
        }
        return true;
    }

    // Everything below root\folder.
    bool Tree(const std::u16string& folder) {
        for (const FileEntry& entry : files_.FindFiles(root_ + u"\\" + folder + u"\\*")) {
            // These name the folder itself and its parent; following them would never end.
            if (entry.name == u"." || entry.name == u"..") {
                continue;
            }
            const std::u16string name = folder + u"\\" + entry.name;
            // A failure deep down comes back through each level and stops the walk. A directory
            // makes no entry itself, so an empty one leaves no trace.
            if (entry.isDirectory ? !Tree(name) : !Take(name)) {
                return false;
            }
        }
        return true;
    }

    // Moves the list out, so it can be called only on a Collector being given up, once.
    std::vector<bundle::BundleFile> Files() && { return std::move(taken_); }
    const std::string& Error() const { return error_; }

  private:
    bool Take(const std::u16string& name) {
        // The check wants the name as the bundle spells it, in UTF-8 with '/'; the recorded name
        // keeps its backslashes.
        std::string entryName = Utf16ToUtf8(name);
        for (char& c : entryName) {
            if (c == '\\')
                c = '/';
        }
        if (auto problem = bundle::EntryNameProblem(entryName)) {
            skipped_->push_back(Utf16ToUtf8(name) + ": its name has " + *problem);
            return true;
        }
        // A host file system may hold both Fonts\A.shx and Fonts\a.shx, which are one name on
        // Windows. The first one listed wins.
        if (!seen_.insert(Folded(name)).second) {
            skipped_->push_back(Utf16ToUtf8(name) +
                                ": another file of that name, in other letter case, is taken");
            return true;
        }
        const std::u16string windowsPath = root_ + u"\\" + name;
        const auto hostPath = files_.HostPathOf(windowsPath);
        struct stat status {};
        // lstat looks at a link itself, not at its target, so a symbolic link is passed over here.
        if (!hostPath || lstat(hostPath->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            skipped_->push_back(Utf16ToUtf8(name) + ": not a regular file");
            return true;
        }
        // Read as the bundle is written, never whole: here only whether it can be.
        if (static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
            // Exactly 1073741824 bytes still pass; one more ends the collection instead of being
            // skipped.
            error_ = Utf16ToUtf8(windowsPath) + " cannot be read: larger than " +
                     std::to_string(kMaxFileBytes) + " bytes";
            return false;
        }
        // Opened only to learn whether it can be read. O_NOFOLLOW makes this fail if a link has
        // taken the file's place since lstat.
        const int fd = ::open(hostPath->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error_ = Utf16ToUtf8(windowsPath) + " cannot be read: " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        // A file changed 1 second and 500 nanoseconds after 1970 began gives 11644473601 *
        // 10000000 + 5 = 116444736010000005. A time before 1970 is negative and wraps in the cast,
        // but adding the offset wraps it back, down to 1601.
        const std::uint64_t fileTime =
            (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + kSecondsFrom1601To1970) *
                kTicksPerSecond +
            static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100;
        // The contents stay empty; the host path is what they are read from later, so the file
        // must stay in place until the bundle is written.
        taken_.push_back({name, "", fileTime, *hostPath, std::nullopt});
        return true;
    }

    PosixFileSystem& files_;
    const std::u16string root_;
    // The caller's list, not owned; notes are added to what it already holds.
    std::vector<std::string>* skipped_;
    // Case-folded names below root_, folder included, so equal names in different folders do not
    // clash.
    std::set<std::u16string> seen_;
    std::vector<bundle::BundleFile> taken_;
    std::string error_;
};

}  // namespace

std::optional<std::vector<bundle::BundleFile>> CollectSupportFiles(
    PosixFileSystem& files, const std::u16string& installDirectory, std::uint32_t mask,
    std::vector<std::string>* skipped, std::string* error) {
    Collector collector(files, installDirectory, skipped);
    // Turns the two bits of a split item into one filter: both give kAny, one gives its own side,
    // and neither gives nothing, so the pattern is not run at all.
    auto kind = [&](std::uint32_t product, std::uint32_t user) -> std::optional<Kind> {
        const bool wantProduct = (mask & product) != 0;
        const bool wantUser = (mask & user) != 0;
        if (wantProduct && wantUser)
            return Kind::kAny;
        if (wantProduct)
            return Kind::kProductDefined;
        if (wantUser)
            return Kind::kUserDefined;
        return std::nullopt;
    };
    // Each step is joined with ok &&, so after the first failure no further directory is listed
    // and the error kept is that failure's.
    bool ok = true;
    if (mask & MIG_FONT_FILES) {
        ok = ok && collector.Tree(u"Fonts");
    }
    if (auto hatch = kind(MIG_PRODUCT_HATCH, MIG_USER_HATCH)) {
        // Only the *.pat files are split; the *.sld files come along whole when either hatch bit
        // is set.
        ok = ok && collector.Pattern(u"Patterns", u"*.pat", *hatch) &&
             collector.Pattern(u"Patterns", u"*.sld", Kind::kAny);
    }
    if (auto lineTypes = kind(MIG_PRODUCT_LINETYPE, MIG_USER_LINETYPE)) {
        ok = ok && collector.Pattern(u"", u"*.lin", *lineTypes);
    }
    struct Patterns {
        std::uint32_t bit;
        std::vector<std::u16string> patterns;
    };
    // Items that need no split: one bit each, with patterns looked for in the installation
    // directory itself, not below it.
    const Patterns plain[] = {{MIG_MENU_FILES, {u"*.mnu", u"*.mns", u"*.xml", u"*.icm"}},
                              {MIG_KEYBOARD_FILES, {u"*.ick"}},
                              {MIG_ALIAS_FILES, {u"*.ica", u"*.pgp"}}};
    for (const Patterns& each : plain) {
        if (mask & each.bit) {
            for (const std::u16string& pattern : each.patterns) {
                ok = ok && collector.Pattern(u"", pattern, Kind::kAny);
            }
        }
    }
    // error is written only on failure. A mask that selects nothing gives an empty list, which is
    // a success.
    if (!ok) {
        *error = collector.Error();
        return std::nullopt;
    }
    return std::move(collector).Files();
}

}  // namespace yx::cli
