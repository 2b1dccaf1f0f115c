#include "host/yxmigrate/backup/backup_store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>

#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/backup/own_files.h"
#include "platform/posix/content_digest.h"
#include "platform/posix/file_contents.h"
#include "platform/posix/own_file.h"
#include "platform/posix/wine_prefix_registry.h"
#include "safety/key_digest.h"
#include "safety/manifest_json.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;
using Json = safety::ManifestJson;

constexpr char kFiles[] = "files";
// A folder being made: it gets its id's name once its first entry is in it.
constexpr char kNewFolderPrefix[] = ".new-";

std::string Now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string Because(const std::string& what) { return what + ": " + std::strerror(errno); }

// The registry files a save writes, by the hive their keys are in.
const char* RegistryFileOf(RegKey hive) {
    return hive == LocalMachineHive() ? "system.reg" : "user.reg";
}

}  // namespace

void RemoveUnfinishedBackups(const BackupPlaces& places) {
    std::error_code code;
    for (const std::string& root : places.Roots()) {
        for (const auto& entry : fs::directory_iterator(root, code)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kNewFolderPrefix, 0) == 0 && entry.is_directory(code) &&
                !entry.is_symlink(code)) {
                fs::remove_all(entry.path(), code);
            }
        }
    }
}

bool IsBackupId(const std::string& text) {
    static const std::regex kId("[0-9]{8}-[0-9]{6}(-[0-9]+)?");
    return std::regex_match(text, kId);
}

std::optional<BackupFolder> BackupFolder::Create(const BackupPlaces& places,
                                                 wine::ProcessBitness bitness, std::string* error) {
    const std::string& root = places.ForNew();
    const posix::UniqueFd rootFd = MakeBackupRoot(places, error);
    if (!rootFd) {
        return std::nullopt;
    }
    RemoveUnfinishedBackups(places);
    const std::uint64_t sequence = NextBackupSequence(places);
    const std::string stamp = Now("%Y%m%d-%H%M%S");
    const std::string created = Now("%Y-%m-%d %H:%M:%S");
    // Made under a name of its own with its first entry, then given its id: a folder with an
    // id's name always holds a manifest that says what it is.
    const std::string building = kNewFolderPrefix + stamp + "-" + std::to_string(::getpid());
    posix::UniqueFd folderFd = MakeOwnDirectory(rootFd.get(), building, 0700);
    posix::UniqueFd manifest =
        folderFd ? CreateOwnFile(folderFd.get(), kManifestName, 0600) : posix::UniqueFd();
    const auto abandon = [&](const std::string& why) {
        *error = Because(why);
        std::error_code code;
        fs::remove_all(root + "/" + building, code);
        return std::nullopt;
    };
    if (!manifest) {
        return abandon("cannot write the backup in " + root);
    }
    Json header = {{"format", safety::kManifestFormat},
                   {"id", ""},
                   {"created", created},
                   {"sequence", sequence},
                   {"bitness", bitness == wine::ProcessBitness::k32 ? 32 : 64}};
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string id = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        // Unique in every place: an undo or a forget names it by its id alone.
        if (!BackupFolderOf(places, id).empty()) {
            continue;
        }
        header["id"] = id;
        if (::ftruncate(manifest.get(), 0) != 0 || ::lseek(manifest.get(), 0, SEEK_SET) != 0 ||
            !posix::WriteAll(manifest.get(), safety::ManifestLine(header)) ||
            ::fdatasync(manifest.get()) != 0 || ::fsync(folderFd.get()) != 0) {
            return abandon("cannot write the backup in " + root);
        }
        CrashPoint();
        // renameat2 with RENAME_NOREPLACE: never over a folder another name came to hold.
        if (::renameat2(rootFd.get(), building.c_str(), rootFd.get(), id.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return abandon("cannot make a backup folder in " + root);
        }
        if (::fsync(rootFd.get()) != 0) {
            *error = Because("cannot write the backup in " + root + "/" + id);
            BackupFolder lost(places, id, root + "/" + id, created);
            lost.Discard();
            return std::nullopt;
        }
        BackupFolder folder(places, id, root + "/" + id, created);
        folder.m_folder = std::move(folderFd);
        folder.m_manifest = std::move(manifest);
        folder.m_manifestSize = safety::ManifestLine(header).size();
        return folder;
    }
    return abandon("cannot make a backup folder in " + root);
}

bool BackupFolder::Append(const std::string& line, std::string* error, When when) {
    if (m_failed) {
        *error = ManifestProblem();
        return false;
    }
    m_unwritten += line;
    m_pending = true;
    return when == When::kWithSync || Flush(error);
}

std::string BackupFolder::ManifestProblem() const {
    return m_failure.empty() ? "cannot write the backup's manifest in " + m_path : m_failure;
}

bool BackupFolder::Flush(std::string* error) {
    const bool written = !m_failed && posix::WriteAll(m_manifest.get(), m_unwritten);
    if (written) {
        m_manifestSize += m_unwritten.size();
    }
    m_unwritten.clear();
    if (!written) {
        // Why, as the first failure told it (a full disk, say); later notes repeat it.
        if (!m_failed) {
            m_failure = Because("cannot write the backup's manifest in " + m_path);
        }
        m_failed = true;
        *error = ManifestProblem();
    }
    return written;
}

bool BackupFolder::Sync(std::string* error) {
    if (!m_pending && !m_failed) {
        return true;
    }
    m_pending = false;
    if (!Flush(error)) {
        return false;
    }
    bool synced = true;
    for (posix::UniqueFd& copy : m_unsynced) {
        synced = synced && ::fsync(copy.get()) == 0;
    }
    m_unsynced.clear();
    synced =
        synced && (!m_files || ::fsync(m_files.get()) == 0) && ::fdatasync(m_manifest.get()) == 0;
    if (!synced) {
        m_failed = true;
        *error = Because("cannot write the backup in " + m_path);
        return false;
    }
    CrashPoint();
    return true;
}

bool BackupFolder::NoteDirectory(const std::string& windowsPath, std::string* error) {
    m_changed = true;
    return Append(safety::ManifestLine({{"directory", windowsPath}}), error, When::kWithSync);
}

bool BackupFolder::NoteAdded(const std::string& windowsPath, const std::string& source,
                             std::string* error) {
    m_changed = true;
    // By hand, as the library would write it: one line for every file a run adds.
    return Append("{\"added\":" + safety::ManifestQuoted(windowsPath) +
                      ",\"from\":" + safety::ManifestQuoted(source) + "}\n",
                  error, When::kWithSync);
}

bool BackupFolder::FilesDirectory(std::string* error) {
    if (m_files) {
        return true;
    }
    m_files = MakeOwnDirectory(m_folder.get(), kFiles, 0700);
    if (!m_files) {
        *error = Because("cannot make " + m_path + "/" + kFiles);
        return false;
    }
    if (::fsync(m_folder.get()) != 0) {
        *error = Because("cannot write " + m_path);
        return false;
    }
    return true;
}

std::optional<std::string> BackupFolder::CopyIn(int from, posix::UniqueFd* kept, FileStamp* stamp,
                                                std::string* error) {
    if (!FilesDirectory(error)) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(from, &info) != 0) {
        *error = Because("cannot keep a copy in " + m_path);
        return std::nullopt;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04d", ++m_copies);
    posix::UniqueFd to = CreateOwnFile(m_files.get(), name, 0600);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (!to || !posix::CopyFileContents(from, to.get()) ||
        ::fchmod(to.get(), info.st_mode & 07777) != 0 || ::futimens(to.get(), times) != 0) {
        *error = Because("cannot keep a copy in " + m_path);
        return std::nullopt;
    }
    // What was kept, as an undo will check it before it trusts the copy.
    auto kept_stamp = StampOfFd(to.get());
    if (!kept_stamp) {
        *error = Because("cannot read back the copy kept in " + m_path);
        return std::nullopt;
    }
    *stamp = std::move(*kept_stamp);
    *kept = std::move(to);
    return std::string(kFiles) + "/" + name;
}

std::optional<BackedUpFile> BackupFolder::Keep(const std::string& windowsPath,
                                               const std::string& hostPath,
                                               const std::string& source, std::string* error) {
    BackedUpFile file;
    file.action = BackedUpFile::Action::kReplaced;
    file.windowsPath = windowsPath;
    file.source = source;
    file.hostPath = hostPath;
    struct stat info {};
    if (::lstat(hostPath.c_str(), &info) != 0) {
        *error = Because("cannot keep a copy of " + hostPath);
        return std::nullopt;
    }
    Json entry = {{"replaced", windowsPath}, {"from", source}};
    if (S_ISLNK(info.st_mode)) {
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(hostPath.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            *error = Because("cannot read the link " + hostPath);
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        file.linkTarget = target;
        entry["link"] = target;
    } else if (!S_ISREG(info.st_mode)) {
        *error = "cannot keep a copy of " + hostPath + ": not a file";
        return std::nullopt;
    } else {
        const posix::UniqueFd from(
            ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        posix::UniqueFd copyFd;
        FileStamp copyStamp;
        auto copy = from ? CopyIn(from.get(), &copyFd, &copyStamp, error) : std::nullopt;
        if (!copy) {
            if (!from) {
                *error = Because("cannot keep a copy of " + hostPath);
            }
            return std::nullopt;
        }
        m_unsynced.push_back(std::move(copyFd));
        file.copy = *copy;
        file.copyStamp = copyStamp;
        entry["copy"] = file.copy;
        entry["copyStamp"] = copyStamp.Text();
        if (info.st_nlink > 1) {
            // Its other names keep the very file, which a copy replacing this name leaves as
            // it is: kept linked too, it can come back with its links.
            // Linked through the descriptor copied from, so that it is that very file.
            const std::string same = file.copy + ".same";
            const std::string opened = "/proc/self/fd/" + std::to_string(from.get());
            struct stat linked {};
            struct stat now {};
            if (::linkat(AT_FDCWD, opened.c_str(), m_folder.get(), same.c_str(),
                         AT_SYMLINK_FOLLOW) == 0 &&
                ::fstatat(m_folder.get(), same.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstat(from.get(), &now) == 0 && linked.st_ino == now.st_ino &&
                linked.st_dev == now.st_dev) {
                file.sameFile = same;
                file.sameFileStamp = StampOfFd(from.get());
                entry["sameFile"] = same;
                entry["sameFileStamp"] = file.sameFileStamp->Text();
            }
        }
    }
    m_changed = true;
    if (!Append(safety::ManifestLine(entry), error, When::kWithSync)) {
        return std::nullopt;
    }
    return file;
}

void BackupFolder::NoteCopied(const BackedUpFile& file, std::optional<FileStamp> stamp) {
    if (!stamp) {
        stamp = StampOf(file.hostPath);
    } else if (stamp->digest.empty()) {
        // The status the copy gave tells size and time; the bytes are read back for the rest.
        stamp->digest = posix::DigestOfFile(file.hostPath).value_or("");
    }
    // Written out by hand, as the library would: one line for every file a run copies.
    std::string line =
        file.action == BackedUpFile::Action::kWritten ? "{\"written\":" : "{\"copied\":";
    line += safety::ManifestQuoted(file.windowsPath);
    if (stamp) {
        line += ",\"stamp\":\"";
        line += stamp->Text();
        line += '"';
    }
    line += "}\n";
    m_changed = true;
    // Not made durable one by one: a kill keeps what was written, and an entry missing after a
    // power cut only loses the check of that one file.
    std::string ignored;
    Append(line, &ignored);
}

std::optional<std::string> BackupFolder::KeepRegistryFile(const std::string& name,
                                                          bool replacedBySave, bool* linked,
                                                          FileStamp* stamp, std::string* error) {
    const std::string path = m_prefix + "/" + name;
    *linked = false;
    // A file the save replaces by a new one renamed over it stays as it is under a second
    // name of ours: nothing to copy or to flush. Not a file with other names, or a link of
    // the user's: those are written in place, and the second name would see the new bytes.
    struct stat info {};
    if (replacedBySave && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1 && FilesDirectory(error)) {
        char copy[32];
        std::snprintf(copy, sizeof copy, "%04d", ++m_copies);
        if (::linkat(AT_FDCWD, path.c_str(), m_files.get(), copy, 0) == 0) {
            const posix::UniqueFd kept(
                ::openat(m_files.get(), copy, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            auto keptStamp = kept ? StampOfFd(kept.get()) : std::nullopt;
            if (!keptStamp) {
                *error = Because("cannot read back the copy of " + path);
                return std::nullopt;
            }
            *stamp = std::move(*keptStamp);
            *linked = true;
            return std::string(kFiles) + "/" + copy;
        }
        // A file system without hard links, or the file on another one: a copy then.
    }
    // The registry file may be a link of the user's: what is kept is the file it names.
    const posix::UniqueFd from(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) {
        *error = Because("cannot keep a copy of " + path);
        return std::nullopt;
    }
    posix::UniqueFd copyFd;
    auto copy = CopyIn(from.get(), &copyFd, stamp, error);
    if (copy) {
        m_unsynced.push_back(std::move(copyFd));
    }
    return copy;
}

void BackupFolder::NoteUndone(const std::string& windowsPath) {
    std::string ignored;
    Append(safety::ManifestLine({{"undone", windowsPath}}), &ignored);
}

bool BackupFolder::KeepRegistry(wine::WinePrefixRegistry& prefix,
                                const std::deque<safety::TouchedKey>& touched, std::string* error) {
    m_registryFiles.clear();
    m_linkedRegistryFiles.clear();
    Json files = Json::array();
    for (const char* name : {"user.reg", "system.reg"}) {
        const bool touchedHere = std::any_of(touched.begin(), touched.end(), [&](const auto& key) {
            return RegistryFileOf(key.hive) == std::string_view(name);
        });
        if (!touchedHere) {
            continue;
        }
        bool linked = false;
        FileStamp stamp;
        const auto copy = KeepRegistryFile(name, prefix.Writes(name), &linked, &stamp, error);
        if (!copy) {
            return false;
        }
        if (linked) {
            m_linkedRegistryFiles.push_back(name);
        }
        m_registryFiles.push_back({name, *copy, stamp, std::nullopt});
        files.push_back({{"name", name}, {"copy", *copy}, {"copyStamp", stamp.Text()}});
    }
    // A line a key, then the line that says the registry is kept: the keys count only once
    // that line is there, so the lines may go out in pieces as they grow, and a run that
    // notes tens of thousands of keys does not hold them whole.
    constexpr std::size_t kPiece = 1 << 16;
    std::string lines;
    safety::KeyDigester digester(prefix.Registry(), &prefix.Store().CurrentUserRoot());
    for (const safety::TouchedKey& key : touched) {
        // Written out by hand: a run may note tens of thousands of keys, most of them new.
        const std::string after = digester.Digest(key.hive, key.path);
        lines += "{\"key\":";
        lines += safety::ManifestQuoted(Utf16ToUtf8(key.path));
        lines += key.hive == LocalMachineHive() ? ",\"hive\":\"HKLM\"" : ",\"hive\":\"HKCU\"";
        lines += ",\"before\":";
        lines += key.before.exists ? safety::KeyStateJson(key.before)
                                         .dump(-1, ' ', false, Json::error_handler_t::replace)
                                   : "null";
        lines += after == "none" ? ",\"existsAfter\":false,\"after\":"
                                 : ",\"existsAfter\":true,\"after\":";
        lines += safety::ManifestQuoted(after);
        lines += "}\n";
        if (lines.size() >= kPiece) {
            if (!Append(lines, error)) {
                return false;
            }
            lines.clear();
        }
    }
    if (!touched.empty()) {
        m_changed = true;
    }
    lines += safety::ManifestLine({{"registry", files}});
    return Append(lines, error) && Sync(error);
}

void BackupFolder::NoteSaved() {
    CrashPoint();
    Json saved = Json::array();
    for (const RegistryFileCopy& file : m_registryFiles) {
        const std::string path = m_prefix + "/" + file.name;
        // Through a link of the user's: the save writes the file it names.
        const posix::UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (auto stamp = opened ? StampOfFd(opened.get()) : std::nullopt) {
            saved.push_back({{"name", file.name}, {"stamp", stamp->Text()}});
        }
    }
    std::string ignored;
    Append(safety::ManifestLine({{"saved", saved}}), &ignored);
}

bool BackupFolder::Finish(const std::string& appDirectory, const std::string& release,
                          std::string* error) {
    if (!Append(safety::ManifestLine(
                    {{"end", true}, {"appDirectory", appDirectory}, {"release", release}}),
                error) ||
        !Sync(error)) {
        return false;
    }
    // The record that the run ended, apart from the manifest, with what the manifest holds:
    // made under a name of its own and renamed, so that a kill leaves either none or all of it.
    const posix::UniqueFd manifest(
        ::openat(m_folder.get(), kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const auto digest = manifest ? posix::DigestOfFd(manifest.get()) : std::nullopt;
    const std::string writing = std::string(kCompletionName) + ".new";
    posix::UniqueFd record =
        digest ? CreateOwnFile(m_folder.get(), writing, 0600) : posix::UniqueFd();
    if (!record ||
        !posix::WriteAll(record.get(), safety::ManifestLine({{"manifestSize", m_manifestSize},
                                                             {"manifestDigest", *digest}})) ||
        ::fdatasync(record.get()) != 0 ||
        ::renameat(m_folder.get(), writing.c_str(), m_folder.get(), kCompletionName) != 0 ||
        ::fsync(m_folder.get()) != 0) {
        *error = Because("cannot record the end of the run in " + m_path);
        return false;
    }
    CrashPoint();
    return true;
}

void BackupFolder::Discard() {
    m_unsynced.clear();
    m_files.Reset();
    m_manifest.Reset();
    m_folder.Reset();
    std::error_code code;
    fs::remove_all(m_path, code);
    RemoveEmptyBackupRoot(m_places, m_places.ForNew());
}

}  // namespace yx::cli
