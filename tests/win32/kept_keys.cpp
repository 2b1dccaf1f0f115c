/*
 * Finds the backups below the user's local application data, reads their manifests and replays the
 * key entries among them onto the real registry. A folder from BackupFolders goes to
 * ManifestLines, whose lines go to PutKeysBack. RunningReleaseKeys dumps the registry as text, so
 * a test can compare the state before a migration with the one after the keys are put back.
 */
#include "tests/win32/kept_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/win32/known_folders.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_registry.h"
#include "safety/backup_writer.h"
#include "safety/key_entries.h"
#include "safety/manifest_json.h"
#include "safety/restore_keys.h"
#include "tests/support/registry_text.h"

namespace yx::test {

namespace fs = std::filesystem;

fs::path BackupsRoot() {
    const std::optional<std::u16string> local = LocalAppDataFolder();
    return local ? fs::path(Wide(*local)) / L"YxMiglib" / L"Backups" : fs::path();
}

std::vector<fs::path> BackupFolders() {
    std::vector<fs::path> folders;
    std::error_code ignored;
    // With the error code, a missing directory gives an empty list, not an exception.
    for (const auto& entry : fs::directory_iterator(BackupsRoot(), ignored)) {
        if (entry.is_directory() && safety::IsBackupIdText(entry.path().filename().string())) {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

std::vector<std::string> ManifestLines(const fs::path& folder) {
    std::ifstream in(folder / L"manifest.jsonl", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void PutKeysBack(const std::vector<std::string>& lines) {
    safety::KeyEntries entries;
    for (const std::string& line : lines) {
        // A line that is not JSON parses to a discarded value, which is no object, so a manifest
        // cut off inside a line fails here, before any key is restored.
        const auto entry = safety::ManifestJson::parse(line, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(entry.is_object()) << line;
        if (safety::KeyEntries::Claims(entry)) {
            ASSERT_TRUE(entries.Take(entry)) << line;
        }
    }
    Win32Registry registry;
    const std::optional<std::vector<safety::KeptKey>> kept = entries.KeysFoundNow(registry);
    ASSERT_TRUE(kept.has_value());
    // These point into kept, which must stay unchanged until RestoreKeys returns.
    std::vector<const safety::KeptKey*> pointers;
    for (const safety::KeptKey& key : *kept) {
        pointers.push_back(&key);
    }
    std::string error;
    EXPECT_TRUE(safety::RestoreKeys(registry, pointers, &error)) << error;
}

std::string RunningReleaseKeys() {
    Win32Registry registry;
    return DumpRegistryText(registry, CurrentUserHive(), u"Software\\Tarnwick");
}

}  // namespace yx::test
