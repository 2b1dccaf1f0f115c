/*
 * Turns an item mask into file searches below an installation directory and gathers what they
 * match for a bundle. CollectSupportFiles picks the folders and patterns, Collector::Pattern and
 * Collector::Tree run them, and each file they accept goes through Collector::Take, which checks
 * the name, then looks for a duplicate, then reads. A file passed over is noted and the search
 * goes on. A failed read returns false up through the callers, and the ok && chains then start no
 * further search.
 */
#include "command/bundle/export_files.h"

#include <set>

#include "bundle/entry_name.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "engine/support_file_names.h"
#include "session/item_mask.h"

namespace yx::command {
namespace {

// Which files of a pattern are wanted, judged by IsProductDefinedName on the file's name alone.
enum class Kind { kAny, kProductDefined, kUserDefined };

// Serves one collection: the names seen and the files taken build up over all its searches, so a
// file matched by two patterns is taken once. It holds references to the file system and the
// reader and a pointer to the skipped list, all of which must outlive it.
class Collector {
  public:
    Collector(IFileSystem& files, const SupportFileReader& read, const std::u16string& root,
              std::vector<std::string>* skipped)
        : files_(files), read_(read), root_(root), skipped_(skipped) {}

    // The files of one pattern in root\folder ("" for root itself).
    bool Pattern(const std::u16string& folder, const std::u16string& pattern, Kind kind) {
        const std::u16string directory = folder.empty() ? root_ : root_ + u"\\" + folder;
        for (const FileEntry& entry : files_.FindFiles(directory + u"\\" + pattern)) {
            if (entry.isDirectory) {
                continue;
            }
            // With kUserDefined the right side is false, so a product's name compares as true !=
            // false and is left out; with kProductDefined it is the other way round. Files left
            // out here are not reported as skipped.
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
            // A search for * also lists the folder itself and its parent; following them would
            // recurse without end.
            if (entry.name == u"." || entry.name == u"..") {
                continue;
            }
            const std::u16string name = folder + u"\\" + entry.name;
            // Subfolders are walked and files taken, both under their path below the root, such as
            // Fonts\sub\name. A folder with nothing in it leaves no trace in the result.
            if (entry.isDirectory ? !Tree(name) : !Take(name)) {
                return false;
            }
        }
        return true;
    }

    // Moves the list out, so it can be called only on a collector that is being given up, hence
    // the std::move at the call.
    std::vector<bundle::BundleFile> Files() && { return std::move(taken_); }
    const std::string& Error() const { return error_; }

  private:
    // Returns false only when a file cannot be read, with the reason in error_; passing a file
    // over returns true.
    bool Take(const std::u16string& name) {
        std::string entryName = Utf16ToUtf8(name);
        // The check is made on the name in the bundle's form, Patterns/a.pat for Patterns\a.pat.
        // The file itself is kept under the name with backslashes.
        for (char& c : entryName) {
            if (c == '\\')
                c = '/';
        }
        if (auto problem = bundle::EntryNameProblem(entryName)) {
            skipped_->push_back(Utf16ToUtf8(name) + ": its name has " + *problem);
            return true;
        }
        // The folder is part of the compared name, so equal file names in different folders do not
        // clash. Of two names that differ only in case, the one found first wins.
        if (!seen_.insert(Folded(name)).second) {
            skipped_->push_back(Utf16ToUtf8(name) +
                                ": another file of that name, in other letter case, is taken");
            return true;
        }
        const std::u16string windowsPath = root_ + u"\\" + name;
        SupportFileRead file = read_(windowsPath);
        switch (file.outcome) {
            case SupportFileRead::Outcome::kNotRegular:
                skipped_->push_back(Utf16ToUtf8(name) + ": not a regular file");
                return true;
            case SupportFileRead::Outcome::kFailed:
                error_ = Utf16ToUtf8(windowsPath) + " cannot be read: " + file.error;
                return false;
            case SupportFileRead::Outcome::kTaken:
                break;
        }
        // The contents travel either as bytes or as a host path to be read later; both are passed
        // on as the reader set them.
        taken_.push_back(
            {name, std::move(file.bytes), file.fileTime, std::move(file.hostPath), std::nullopt});
        return true;
    }

    IFileSystem& files_;
    const SupportFileReader& read_;
    const std::u16string root_;
    std::vector<std::string>* skipped_;
    std::set<std::u16string> seen_;
    std::vector<bundle::BundleFile> taken_;
    std::string error_;
};

}  // namespace

std::optional<std::vector<bundle::BundleFile>> CollectSupportFiles(
    IFileSystem& files, const SupportFileReader& read, const std::u16string& installDirectory,
    std::uint32_t mask, std::vector<std::string>* skipped, std::string* error) {
    Collector collector(files, read, installDirectory, skipped);
    // Folds a product bit and a user bit into one search: both give kAny, one gives its own kind,
    // and neither gives nothing, so the search is not made at all.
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
    bool ok = true;
    if (mask & MIG_FONT_FILES) {
        ok = ok && collector.Tree(u"Fonts");
    }
    // The split applies to *.pat alone. Either bit on its own brings every *.sld file in the
    // folder.
    if (auto hatch = kind(MIG_PRODUCT_HATCH, MIG_USER_HATCH)) {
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
    const Patterns plain[] = {{MIG_MENU_FILES, {u"*.mnu", u"*.mns", u"*.xml", u"*.icm"}},
                              {MIG_KEYBOARD_FILES, {u"*.ick"}},
                              {MIG_ALIAS_FILES, {u"*.ica", u"*.pgp"}}};
    // These items have no product and user halves: one bit brings all the files of its patterns,
    // from the installation directory itself and not from its subfolders.
    for (const Patterns& each : plain) {
        if (mask & each.bit) {
            for (const std::u16string& pattern : each.patterns) {
                ok = ok && collector.Pattern(u"", pattern, Kind::kAny);
            }
        }
    }
    if (!ok) {
        *error = collector.Error();
        return std::nullopt;
    }
    return std::move(collector).Files();
}

}  // namespace yx::command
