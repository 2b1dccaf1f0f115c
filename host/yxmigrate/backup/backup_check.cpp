/*
 * Compares a backup's folder with its manifest in both directions. CheckBackupCopies goes from the
 * manifest to the disk: each name must have the form the backup gives, and then CheckCopy opens
 * the copy and compares size and digest. UnaccountedCopies goes from the disk to the manifest and
 * lists what no entry names. Both only read, and gather their findings instead of stopping at the
 * first.
 */
#include "host/yxmigrate/backup/backup_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/memory/memory_registry.h"
#include "platform/posix/content_digest.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_registry_file.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;

// The copy's problem, or empty. expected is what it was kept as; without one (a backup of the
// earlier format) only that it is there as a file of its own is checked.
std::string CheckCopy(const std::string& folder, const std::string& copy,
                      const std::optional<FileStamp>& expected, const std::string& what) {
    const std::string path = folder + "/" + copy;
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO in the copy's place
    // from blocking the open.
    const posix::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file) {
        return "the copy of " + what + " (" + copy + ") is " +
               (errno == ENOENT  ? "missing"
                : errno == ELOOP ? "a link"
                                 : "unreadable");
    }
    // A directory or a FIFO can be opened too, so the type is checked here, on the descriptor,
    // which stays the same file even if the path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "the copy of " + what + " (" + copy + ") is not a file";
    }
    if (!expected) {
        return "";
    }
    // The size is compared first because it needs no reading: a copy cut from 1200 bytes to 1 is
    // reported without being digested.
    if (static_cast<std::uint64_t>(info.st_size) != expected->size) {
        return "the copy of " + what + " (" + copy + ") is " + std::to_string(info.st_size) +
               (info.st_size == 1 ? " byte" : " bytes") + ", not the " +
               std::to_string(expected->size) + " it was kept with";
    }
    const auto digest = posix::DigestOfFd(file.get());
    // A copy that cannot be read to its end has no digest and is reported like one that differs.
    if (!digest || *digest != expected->digest) {
        return "the copy of " + what + " (" + copy + ") is not as it was kept (its digest differs)";
    }
    return "";
}

}  // namespace

// The whole name must match, so a manifest entry such as "files/../x" cannot lead out of the
// folder.
bool IsCopyName(const std::string& name) {
    static const std::regex kCopy("files/[0-9]{4,}(\\.same)?");
    return std::regex_match(name, kCopy);
}

// The last part may be any file name, so "." and ".." have to be ruled out separately: they would
// name a directory.
bool IsLibraryCopyName(const std::string& name) {
    static const std::regex kCopy("files/[0-9]{4,}/[^/]+");
    return std::regex_match(name, kCopy) && !name.ends_with("/.") && !name.ends_with("/..");
}

std::vector<std::string> CheckBackupCopies(const std::string& folder,
                                           const BackupManifest& manifest) {
    std::vector<std::string> problems;
    // CheckCopy returns an empty string for a good copy, which must not become a problem line.
    const auto note = [&](std::string problem) {
        if (!problem.empty()) {
            problems.push_back(std::move(problem));
        }
    };
    for (const BackedUpFile& file : manifest.files) {
        // Only a replaced file that was not a link has a copy to check.
        if (file.action != BackedUpFile::Action::kReplaced || file.linkTarget) {
            continue;
        }
        // The name is tested before CheckCopy joins it to the folder and opens it. Which form is
        // right depends on who wrote the backup: a manifest with liveRegistry uses the library's.
        if (manifest.liveRegistry ? !IsLibraryCopyName(file.copy) : !IsCopyName(file.copy)) {
            note(file.windowsPath + " is kept under a name not of the backup's");
            continue;
        }
        note(CheckCopy(folder, file.copy, file.copyStamp, file.windowsPath));
        if (!file.sameFile.empty() && !IsCopyName(file.sameFile)) {
            note(file.windowsPath + " is kept under a name not of the backup's");
        }
    }
    for (const RegistryFileCopy& file : manifest.registryFiles) {
        if ((file.name != "user.reg" && file.name != "system.reg") || !IsCopyName(file.copy)) {
            note("the registry file " + file.name + " kept as " + file.copy);
            continue;
        }
        // Kept in a variable, not passed straight to note, because a copy that failed here must
        // not go on to be loaded and reported twice.
        const std::string problem = CheckCopy(folder, file.copy, file.copyStamp, file.name);
        if (!problem.empty()) {
            note(problem);
            continue;
        }
        if (file.copyStamp && !file.copyStamp->digest.empty()) {
            continue;  // the very bytes the run read as a registry file, which its digest tells
        }
        // Without a digest to tell it by, it must at least be what it claims to be: a file the
        // wineserver reads.
        bool missing = false;
        std::string error;
        auto text = wine::ReadWholeFile(folder + "/" + file.copy, &missing, &error);
        // The load goes into a throwaway registry, as only its success matters. The missing flag
        // is not consulted, since CheckCopy has already found the file there.
        MemoryRegistry scratch;
        if (!text ||
            !wine::WineRegistryFile::Load(std::move(*text), scratch.CurrentUserRoot(), &error)) {
            note("the copy of " + file.name + " (" + file.copy +
                 ") is not a registry file: " + error);
        }
    }
    return problems;
}

std::vector<std::string> UnaccountedCopies(const std::string& folder,
                                           const BackupManifest& manifest) {
    std::set<std::string> named;
    for (const BackedUpFile& file : manifest.files) {
        named.insert(file.copy);
        // Entries without a copy or a sameFile add an empty name, which matches nothing, as the
        // names looked up start with "files/".
        named.insert(file.sameFile);
    }
    for (const RegistryFileCopy& file : manifest.registryFiles) {
        named.insert(file.copy);
    }
    // The library keeps each copy in a numbered folder of its own: that folder is named by it.
    std::set<std::string> folders;
    for (const std::string& name : named) {
        if (IsLibraryCopyName(name)) {
            // "files/0001/acad.pgp" gives "files/0001".
            folders.insert(name.substr(0, name.rfind('/')));
        }
    }
    std::vector<std::string> unaccounted;
    const auto look = [&](const std::string& in) {
        std::error_code code;
        // With the error code given, a folder that is not there is walked as an empty one instead
        // of throwing.
        for (const auto& entry : fs::directory_iterator(folder + "/" + in, code)) {
            const std::string name = in + "/" + entry.path().filename().string();
            if (named.count(name) != 0) {
                continue;
            }
            // A numbered folder is accounted for only as a real directory; a link or a file under
            // its name is listed.
            if (folders.count(name) == 0 || entry.is_symlink(code) || !entry.is_directory(code)) {
                unaccounted.push_back(name);
            }
        }
    };
    look("files");
    // The walk goes one level down, and only into folders that hold a named copy. With
    // "files/0001/acad.pgp" named, another file beside it is listed by itself, while a
    // "files/0002" that no entry uses was already listed whole.
    for (const std::string& numbered : folders) {
        look(numbered);
    }
    return unaccounted;
}

}  // namespace yx::cli
