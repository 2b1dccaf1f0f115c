#include "host/yxmigrate/backup/backup_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/utf.h"
#include "platform/posix/wine_atomic_file.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr char kManifest[] = "manifest.json";
constexpr int kFormat = 1;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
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
        read.data =
            Bytes(value.at("data").get<std::string>()).value_or(std::vector<std::uint8_t>{});
        state.values.push_back(std::move(read));
    }
    return state;
}

const char* ActionName(BackedUpFile::Action action) {
    switch (action) {
        case BackedUpFile::Action::kReplaced:
            return "replaced";
        case BackedUpFile::Action::kAdded:
            return "added";
        case BackedUpFile::Action::kWritten:
            return "written";
    }
    return "";
}

BackedUpFile::Action ActionOf(const std::string& name) {
    return name == "replaced" ? BackedUpFile::Action::kReplaced
           : name == "added"  ? BackedUpFile::Action::kAdded
                              : BackedUpFile::Action::kWritten;
}

Json ManifestJson(const BackupManifest& manifest) {
    Json json;
    json["format"] = kFormat;
    json["id"] = manifest.id;
    json["created"] = manifest.created;
    json["appDirectory"] = manifest.appDirectory;
    json["release"] = manifest.release;
    Json keys = Json::array();
    for (const BackedUpKey& key : manifest.keys) {
        keys.push_back({{"hive", key.hive == LocalMachineHive() ? "HKLM" : "HKCU"},
                        {"path", Utf16ToUtf8(key.path)},
                        {"before", StateJson(key.before)},
                        {"after", StateJson(key.after)}});
    }
    json["keys"] = keys;
    Json registryFiles = Json::array();
    for (const RegistryFileCopy& file : manifest.registryFiles) {
        registryFiles.push_back(
            {{"name", file.name}, {"copy", file.copy}, {"digestAfter", file.digestAfter}});
    }
    json["registryFiles"] = registryFiles;
    Json files = Json::array();
    for (const BackedUpFile& file : manifest.files) {
        files.push_back({{"action", ActionName(file.action)},
                         {"windowsPath", file.windowsPath},
                         {"hostPath", file.hostPath},
                         {"copy", file.copy},
                         {"digestAfter", file.digestAfter}});
    }
    json["files"] = files;
    json["directories"] = manifest.directories;
    return json;
}

std::optional<BackupManifest> ManifestOf(const Json& json, std::string* error) {
    try {
        if (json.at("format").get<int>() != kFormat) {
            *error = "a backup made by another version of yxmigrate";
            return std::nullopt;
        }
        BackupManifest manifest;
        manifest.id = json.at("id").get<std::string>();
        manifest.created = json.at("created").get<std::string>();
        manifest.appDirectory = json.at("appDirectory").get<std::string>();
        manifest.release = json.at("release").get<std::string>();
        for (const Json& key : json.at("keys")) {
            manifest.keys.push_back(
                {key.at("hive") == "HKLM" ? LocalMachineHive() : CurrentUserHive(),
                 Utf8ToUtf16(key.at("path").get<std::string>()), StateOf(key.at("before")),
                 StateOf(key.at("after"))});
        }
        for (const Json& file : json.at("registryFiles")) {
            manifest.registryFiles.push_back({file.at("name").get<std::string>(),
                                              file.at("copy").get<std::string>(),
                                              file.at("digestAfter").get<std::string>()});
        }
        for (const Json& file : json.at("files")) {
            manifest.files.push_back(
                {ActionOf(file.at("action").get<std::string>()),
                 file.at("windowsPath").get<std::string>(), file.at("hostPath").get<std::string>(),
                 file.at("copy").get<std::string>(), file.at("digestAfter").get<std::string>()});
        }
        manifest.directories = json.at("directories").get<std::vector<std::string>>();
        return manifest;
    } catch (const Json::exception& e) {
        *error = std::string("its manifest is damaged (") + e.what() + ")";
        return std::nullopt;
    }
}

std::string Now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string BackupRoot(const std::string& prefix) { return prefix + "/yxmigrate-backups"; }

std::optional<BackupFolder> BackupFolder::Create(const std::string& prefix, std::string* error) {
    const std::string root = BackupRoot(prefix);
    std::error_code code;
    fs::create_directories(root, code);
    if (code) {
        *error = "cannot make " + root + ": " + code.message();
        return std::nullopt;
    }
    const std::string stamp = Now("%Y%m%d-%H%M%S");
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string id = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        const std::string path = root + "/" + id;
        if (::mkdir(path.c_str(), 0700) == 0) {
            return BackupFolder(id, path, Now("%Y-%m-%d %H:%M:%S"));
        }
        if (errno != EEXIST) {
            break;
        }
    }
    *error = "cannot make a backup folder in " + root;
    return std::nullopt;
}

std::optional<std::string> BackupFolder::Keep(const std::string& hostPath, std::string* error) {
    char name[32];
    std::snprintf(name, sizeof name, "files/%04d", ++m_copies);
    const fs::path copy = fs::path(m_path) / name;
    std::error_code code;
    fs::create_directories(copy.parent_path(), code);
    if (!code) {
        fs::copy_file(hostPath, copy, fs::copy_options::overwrite_existing, code);
    }
    if (!code) {
        fs::permissions(copy, fs::status(hostPath).permissions(), code);
    }
    if (!code) {
        fs::last_write_time(copy, fs::last_write_time(hostPath), code);
    }
    if (code) {
        *error = "cannot keep a copy of " + hostPath + ": " + code.message();
        return std::nullopt;
    }
    return std::string(name);
}

bool BackupFolder::WriteManifest(const BackupManifest& manifest, std::string* error) {
    const std::string text =
        ManifestJson(manifest).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    const std::string path = m_path + "/" + kManifest;
    // Written beside and renamed, so a manifest is never seen half written.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            *error = "cannot write " + partial;
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

void BackupFolder::Discard() {
    std::error_code code;
    fs::remove_all(m_path, code);
    // The backups' folder too, when this was the only one: a prefix without backups has none.
    fs::remove(fs::path(m_path).parent_path(), code);
}

std::optional<BackupManifest> ReadBackup(const std::string& prefix, const std::string& id,
                                         std::string* error) {
    const std::string path = BackupRoot(prefix) + "/" + id + "/" + kManifest;
    bool missing = false;
    auto text = wine::ReadWholeFile(path, &missing, error);
    if (!text) {
        if (missing) {
            *error = "no backup " + id + " in " + BackupRoot(prefix);
        }
        return std::nullopt;
    }
    const Json json = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        *error = "the manifest of backup " + id + " is not JSON";
        return std::nullopt;
    }
    return ManifestOf(json, error);
}

std::vector<BackupManifest> ListBackups(const std::string& prefix) {
    std::vector<std::string> ids;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(BackupRoot(prefix), code)) {
        if (entry.is_directory() && fs::exists(entry.path() / kManifest)) {
            ids.push_back(entry.path().filename().string());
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
