#include "host/yxmigrate/backup/backup_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <span>

#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/backup/key_digest.h"
#include "host/yxmigrate/backup/own_files.h"
#include "platform/posix/file_contents.h"
#include "platform/posix/own_file.h"
#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr char kManifest[] = "manifest.jsonl";
constexpr char kFiles[] = "files";
constexpr int kFormat = 2;

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto nibble = [](char c) -> int {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

Json StateJson(const KeyState& state) {
    if (!state.exists) {
        return nullptr;
    }
    Json values = Json::array();
    for (const MemoryValue& value : state.values) {
        values.push_back(
            {{"name", Utf16ToUtf8(value.name)}, {"type", value.type}, {"data", Hex(value.data)}});
    }
    return values;
}

KeyState StateOf(const Json& json) {
    KeyState state;
    if (json.is_null()) {
        return state;
    }
    state.exists = true;
    for (const Json& value : json) {
        MemoryValue read;
        read.name = Utf8ToUtf16(value.at("name").get<std::string>());
        read.type = value.at("type").get<std::uint32_t>();
        auto data = Bytes(value.at("data").get<std::string>());
        if (!data) {
            throw std::runtime_error("a value's data is not hexadecimal");
        }
        read.data = std::move(*data);
        state.values.push_back(std::move(read));
    }
    return state;
}

std::string Line(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A JSON string. Plain ASCII, what nearly every key's path is, is quoted here; anything else
// goes through the library, which also mends text that is not UTF-8.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte < 0x20) {
            return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<FileStamp> StampIn(const Json& json, const char* name) {
    if (!json.contains(name)) {
        return std::nullopt;
    }
    auto stamp = FileStamp::Parse(json.at(name).get<std::string>());
    if (!stamp) {
        throw std::runtime_error(std::string("a damaged ") + name);
    }
    return stamp;
}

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

// The manifest read back. A last line cut short by a kill is passed over.
std::optional<BackupManifest> Parse(const std::string& text, std::string* error) {
    BackupManifest manifest;
    std::vector<KeptKey> keys;
    bool begun = false;
    std::size_t start = 0;
    try {
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                break;
            }
            const Json entry = Json::parse(text.substr(start, end - start));
            start = end + 1;
            if (!begun) {
                if (!entry.contains("format") || entry.at("format").get<int>() != kFormat) {
                    *error = "a backup made by another version of yxmigrate";
                    return std::nullopt;
                }
                manifest.id = entry.at("id").get<std::string>();
                manifest.created = entry.at("created").get<std::string>();
                begun = true;
            } else if (entry.contains("directory")) {
                manifest.directories.push_back(entry.at("directory").get<std::string>());
            } else if (entry.contains("added") || entry.contains("replaced")) {
                BackedUpFile file;
                file.action = entry.contains("added") ? BackedUpFile::Action::kAdded
                                                      : BackedUpFile::Action::kReplaced;
                file.windowsPath = entry.value("added", entry.value("replaced", ""));
                file.copy = entry.value("copy", "");
                if (entry.contains("link")) {
                    file.linkTarget = entry.at("link").get<std::string>();
                }
                file.sameFile = entry.value("sameFile", "");
                file.sameFileStamp = StampIn(entry, "sameFileStamp");
                manifest.files.push_back(std::move(file));
            } else if (entry.contains("undone")) {
                for (BackedUpFile& file : manifest.files) {
                    file.undone = file.undone || file.windowsPath == entry.at("undone");
                }
            } else if (entry.contains("copied") || entry.contains("written")) {
                const bool written = entry.contains("written");
                const std::string path = entry.value("copied", entry.value("written", ""));
                auto known = std::find_if(
                    manifest.files.rbegin(), manifest.files.rend(),
                    [&](const BackedUpFile& file) { return file.windowsPath == path; });
                if (known == manifest.files.rend()) {
                    BackedUpFile file;
                    file.action =
                        written ? BackedUpFile::Action::kWritten : BackedUpFile::Action::kAdded;
                    file.windowsPath = path;
                    manifest.files.push_back(std::move(file));
                    known = manifest.files.rbegin();
                }
                known->after = StampIn(entry, "stamp");
                known->copied = true;
            } else if (entry.contains("key")) {
                keys.push_back({entry.at("hive") == "HKLM" ? LocalMachineHive() : CurrentUserHive(),
                                Utf8ToUtf16(entry.at("key").get<std::string>()),
                                StateOf(entry.at("before")), entry.at("existsAfter").get<bool>(),
                                entry.at("after").get<std::string>()});
            } else if (entry.contains("registry")) {
                // The keys noted before it count once it is there: the save came after.
                manifest.registryKept = true;
                for (const Json& file : entry.at("registry")) {
                    manifest.registryFiles.push_back({file.at("name").get<std::string>(),
                                                      file.at("copy").get<std::string>(),
                                                      std::nullopt});
                }
                manifest.keys = std::move(keys);
                keys.clear();
            } else if (entry.contains("saved")) {
                for (const Json& saved : entry.at("saved")) {
                    for (RegistryFileCopy& file : manifest.registryFiles) {
                        if (file.name == saved.at("name").get<std::string>()) {
                            file.after = StampIn(saved, "stamp");
                        }
                    }
                }
            } else if (entry.contains("end")) {
                manifest.appDirectory = entry.value("appDirectory", "");
                manifest.release = entry.value("release", "");
                manifest.finished = true;
            }
        }
    } catch (const std::exception& e) {
        *error = std::string("its manifest is damaged (") + e.what() + ")";
        return std::nullopt;
    }
    if (!begun) {
        *error = "its manifest is empty";
        return std::nullopt;
    }
    return manifest;
}

}  // namespace

std::string BackupRoot(const std::string& prefix) { return prefix + "/yxmigrate-backups"; }

bool IsBackupId(const std::string& text) {
    static const std::regex kId("[0-9]{8}-[0-9]{6}(-[0-9]+)?");
    return std::regex_match(text, kId);
}

std::optional<BackupFolder> BackupFolder::Create(const std::string& prefix, std::string* error) {
    const std::string root = BackupRoot(prefix);
    const bool made = ::mkdir(root.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        *error = Because("cannot make " + root);
        return std::nullopt;
    }
    // A link planted in its place would take the backup (and a root run's files) elsewhere.
    const posix::UniqueFd rootFd = OpenOwnDirectory(root);
    if (!rootFd) {
        *error = Because("cannot use " + root + " (it must be a directory, not a link)");
        return std::nullopt;
    }
    const std::string stamp = Now("%Y%m%d-%H%M%S");
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string id = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        posix::UniqueFd folderFd = MakeOwnDirectory(rootFd.get(), id, 0700);
        if (!folderFd) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        BackupFolder folder(prefix, id, root + "/" + id, Now("%Y-%m-%d %H:%M:%S"));
        folder.m_folder = std::move(folderFd);
        folder.m_manifest = CreateOwnFile(folder.m_folder.get(), kManifest, 0600);
        // Its first entry goes with the first change noted; the names are on disk now.
        if (!folder.m_manifest || ::fsync(folder.m_folder.get()) != 0 ||
            ::fsync(rootFd.get()) != 0 || (made && !posix::SyncDirectoryOf(root, error))) {
            *error = Because("cannot write the backup in " + folder.m_path);
            folder.Discard();
            return std::nullopt;
        }
        return folder;
    }
    *error = Because("cannot make a backup folder in " + root);
    return std::nullopt;
}

bool BackupFolder::Append(const std::string& line, std::string* error, When when) {
    if (m_failed) {
        *error = ManifestProblem();
        return false;
    }
    if (!m_begun) {
        m_unwritten = Line({{"format", kFormat}, {"id", m_id}, {"created", m_created}});
        m_begun = true;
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
    return Append(Line({{"directory", windowsPath}}), error, When::kWithSync);
}

bool BackupFolder::NoteAdded(const std::string& windowsPath, std::string* error) {
    m_changed = true;
    // By hand, as the library would write it: one line for every file a run adds.
    return Append("{\"added\":" + Quoted(windowsPath) + "}\n", error, When::kWithSync);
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

std::optional<std::string> BackupFolder::CopyIn(int from, posix::UniqueFd* kept,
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
    *kept = std::move(to);
    return std::string(kFiles) + "/" + name;
}

std::optional<BackedUpFile> BackupFolder::Keep(const std::string& windowsPath,
                                               const std::string& hostPath, std::string* error) {
    BackedUpFile file;
    file.action = BackedUpFile::Action::kReplaced;
    file.windowsPath = windowsPath;
    file.hostPath = hostPath;
    struct stat info {};
    if (::lstat(hostPath.c_str(), &info) != 0) {
        *error = Because("cannot keep a copy of " + hostPath);
        return std::nullopt;
    }
    Json entry = {{"replaced", windowsPath}};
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
        auto copy = from ? CopyIn(from.get(), &copyFd, error) : std::nullopt;
        if (!copy) {
            if (!from) {
                *error = Because("cannot keep a copy of " + hostPath);
            }
            return std::nullopt;
        }
        m_unsynced.push_back(std::move(copyFd));
        file.copy = *copy;
        entry["copy"] = file.copy;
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
    if (!Append(Line(entry), error, When::kWithSync)) {
        return std::nullopt;
    }
    return file;
}

void BackupFolder::NoteCopied(const BackedUpFile& file, std::optional<FileStamp> stamp) {
    if (!stamp) {
        stamp = StampOf(file.hostPath);
    }
    // Written out by hand, as the library would: one line for every file a run copies.
    std::string line =
        file.action == BackedUpFile::Action::kWritten ? "{\"written\":" : "{\"copied\":";
    line += Quoted(file.windowsPath);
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
                                                          std::string* error) {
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
    auto copy = CopyIn(from.get(), &copyFd, error);
    if (copy) {
        m_unsynced.push_back(std::move(copyFd));
    }
    return copy;
}

void BackupFolder::NoteUndone(const std::string& windowsPath) {
    std::string ignored;
    Append(Line({{"undone", windowsPath}}), &ignored);
}

bool BackupFolder::KeepRegistry(wine::WinePrefixRegistry& prefix,
                                const std::deque<TouchedKey>& touched, std::string* error) {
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
        const auto copy = KeepRegistryFile(name, prefix.Writes(name), &linked, error);
        if (!copy) {
            return false;
        }
        if (linked) {
            m_linkedRegistryFiles.push_back(name);
        }
        m_registryFiles.push_back({name, *copy, std::nullopt});
        files.push_back({{"name", name}, {"copy", *copy}});
    }
    // A line a key, then the line that says the registry is kept: the keys count only once
    // that line is there, so the lines may go out in pieces as they grow, and a run that
    // notes tens of thousands of keys does not hold them whole.
    constexpr std::size_t kPiece = 1 << 16;
    std::string lines;
    KeyDigester digester(prefix.Registry(), &prefix.Store().CurrentUserRoot());
    for (const TouchedKey& key : touched) {
        // Written out by hand: a run may note tens of thousands of keys, most of them new.
        const std::string after = digester.Digest(key.hive, key.path);
        lines += "{\"key\":";
        lines += Quoted(Utf16ToUtf8(key.path));
        lines += key.hive == LocalMachineHive() ? ",\"hive\":\"HKLM\"" : ",\"hive\":\"HKCU\"";
        lines += ",\"before\":";
        lines += key.before.exists
                     ? StateJson(key.before).dump(-1, ' ', false, Json::error_handler_t::replace)
                     : "null";
        lines += after == "none" ? ",\"existsAfter\":false,\"after\":"
                                 : ",\"existsAfter\":true,\"after\":";
        lines += Quoted(after);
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
    lines += Line({{"registry", files}});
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
    Append(Line({{"saved", saved}}), &ignored);
}

bool BackupFolder::Finish(const std::string& appDirectory, const std::string& release,
                          std::string* error) {
    return Append(Line({{"end", true}, {"appDirectory", appDirectory}, {"release", release}}),
                  error) &&
           Sync(error);
}

void BackupFolder::Discard() {
    m_unsynced.clear();
    m_files.Reset();
    m_manifest.Reset();
    m_folder.Reset();
    std::error_code code;
    fs::remove_all(m_path, code);
    // The backups' folder too, when this was the only one: a prefix without backups has none.
    fs::remove(fs::path(m_path).parent_path(), code);
}

std::optional<BackupManifest> ReadBackup(const std::string& prefix, const std::string& id,
                                         std::string* error) {
    const std::string root = BackupRoot(prefix);
    if (!IsBackupId(id)) {
        *error = "no backup " + id + " in " + root;
        return std::nullopt;
    }
    const posix::UniqueFd rootFd = OpenOwnDirectory(root);
    const posix::UniqueFd folder(
        rootFd ? ::openat(rootFd.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
               : -1);
    const posix::UniqueFd manifest(
        folder ? ::openat(folder.get(), kManifest, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!manifest) {
        struct stat earlier {};
        *error =
            errno != ENOENT ? Because("cannot read the backup " + id + " in " + root)
            : folder && ::fstatat(folder.get(), "manifest.json", &earlier, AT_SYMLINK_NOFOLLOW) == 0
                ? "backup " + id +
                      " was made by an earlier version of yxmigrate; this one cannot undo it"
                : "no backup " + id + " in " + root;
        return std::nullopt;
    }
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(manifest.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = Because("cannot read the backup " + id);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    auto parsed = Parse(text, error);
    if (parsed && parsed->id != id) {
        *error = "the manifest of backup " + id + " names another one";
        return std::nullopt;
    }
    if (!parsed) {
        *error = "backup " + id + ": " + *error;
    }
    return parsed;
}

std::vector<BackupManifest> ListBackups(const std::string& prefix) {
    std::vector<std::string> ids;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(BackupRoot(prefix), code)) {
        const std::string name = entry.path().filename().string();
        if (IsBackupId(name)) {
            ids.push_back(name);
        }
    }
    std::sort(ids.begin(), ids.end());
    std::vector<BackupManifest> backups;
    for (const std::string& id : ids) {
        std::string error;
        if (auto manifest = ReadBackup(prefix, id, &error)) {
            backups.push_back(std::move(*manifest));
        }
    }
    return backups;
}

}  // namespace yx::cli
