/*
 * Reads how many backups to keep, deletes the complete ones beyond that number, and adds lines to
 * a notes file. A backup takes part in the deletion only with a readable completion record and a
 * sequence number in its manifest's first line; others are neither counted nor removed. Notes are
 * replaced whole through a temporary file.
 */
#include "safety/library_backup.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "safety/backup_writer.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"

namespace yx::safety {
namespace {

constexpr std::size_t kLargestManifestRead = 64u << 20;
constexpr std::size_t kLargestRecord = 4096;

struct Found {
    std::uint64_t sequence = 0;
    std::string id;
    OwnPath folder;
};

}  // namespace

std::uint32_t KeptBackups(IRegistry& registry) {
    RegKey key = nullptr;
    if (registry.OpenKey(LocalMachineHive(), kPolicyKey, reg::kKeyRead, &key) != reg::kSuccess) {
        return kDefaultKeptBackups;
    }
    std::uint32_t type = reg::kTypeNone;
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    const RegResult read = registry.QueryValue(key, kKeepBackupsValue, &type, data, &size);
    registry.CloseKey(key);
    // A value of another type or size counts as no policy. The bytes are then put together lowest
    // first: 0A 00 00 00 gives 10.
    if (read != reg::kSuccess || type != reg::kTypeDword || size != sizeof data) {
        return kDefaultKeptBackups;
    }
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

void RemoveOldBackups(IOwnFiles& own, const OwnPath& root, std::uint32_t keep) {
    const OwnResult<std::vector<OwnEntry>> entries = own.List(root);
    std::vector<Found> complete;
    for (const OwnEntry& entry : entries.value) {
        const std::string id = OwnText(entry.name);
        if (!entry.isDirectory || !IsBackupIdText(id)) {
            continue;
        }
        const OwnPath folder = OwnChild(root, entry.name);
        if (!own.ReadSmallFile(OwnChild(folder, OwnName(kBackupCompletionName)), kLargestRecord)
                 .ok()) {
            continue;
        }
        const OwnResult<std::string> manifest =
            own.ReadSmallFile(OwnChild(folder, OwnName(kBackupManifestName)), kLargestManifestRead);
        // Only the first line is parsed; without a newline, find gives npos and the whole text is
        // taken. A parse error yields a discarded value instead of an exception, and is_object
        // turns that away below.
        const ManifestJson header =
            manifest.ok() ? ManifestJson::parse(manifest.value.substr(0, manifest.value.find('\n')),
                                                nullptr, /*allow_exceptions=*/false)
                          : ManifestJson();
        if (!header.is_object() || !header.contains("sequence") ||
            !header.at("sequence").is_number_unsigned()) {
            continue;
        }
        complete.push_back({header.at("sequence").get<std::uint64_t>(), id, folder});
    }
    if (complete.size() <= keep) {
        return;
    }
    std::sort(complete.begin(), complete.end(), [](const Found& a, const Found& b) {
        return std::tie(a.sequence, a.id) < std::tie(b.sequence, b.id);
    });
    // Adding keep to i avoids an unsigned subtraction. With 12 complete backups and keep 10, i
    // takes 0 and 1, so the two oldest go.
    for (std::size_t i = 0; i + keep < complete.size(); ++i) {
        own.RemoveTree(complete[i].folder);
    }
}

OwnStatus AppendNote(IOwnFiles& own, const OwnPath& path, std::string_view line) {
    OwnResult<std::string> before = own.ReadSmallFile(path, kLargestNotes);
    std::string text = before.ok() ? std::move(before.value) : std::string();
    text += line;
    OwnResult<std::unique_ptr<IOwnFile>> file = own.CreateUniqueBeside(path, OwnReaders::kAnyone);
    if (!file.ok()) {
        return {file.error};
    }
    const OwnPath temporary = file.value->Path();
    // Each step runs only when the one before it succeeded, so Replace never puts a partly written
    // file at path.
    OwnStatus done = file.value->Write(text);
    if (done.ok()) {
        done = file.value->Flush();
    }
    if (done.ok()) {
        done = file.value->Close();
    }
    if (done.ok()) {
        done = own.Replace(path, temporary);
    }
    if (!done.ok()) {
        // The file object goes first, as Windows may refuse to remove a file that is still open.
        file.value.reset();
        own.Remove(temporary);
    }
    return done;
}

}  // namespace yx::safety
