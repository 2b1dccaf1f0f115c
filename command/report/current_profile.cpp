/*
 * Tells whether the profile a migration made is now the current one. MadeCurrent takes the key
 * from the summary's marker, reads it afresh from the registry and lets CurrentProfileIn decode
 * its default value, the one with an empty name.
 */
#include "command/report/current_profile.h"

#include "common/utf.h"
#include "safety/registry_journal.h"

namespace yx::command {

std::optional<std::string> CurrentProfileIn(const safety::KeyState& profiles) {
    for (const MemoryValue& value : profiles.values) {
        if (!value.name.empty()) {
            continue;
        }
        if (value.type != reg::kTypeSz && value.type != reg::kTypeExpandSz) {
            return std::nullopt;
        }
        std::u16string name;
        // Low byte first: 4D 00 is "M". The name ends at the first NUL or with the data, so a
        // missing terminator does no harm, and an odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
            const char16_t unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
            if (unit == u'\0') {
                break;
            }
            name.push_back(unit);
        }
        return name.empty() ? std::nullopt : std::optional<std::string>(Utf16ToUtf8(name));
    }
    return std::nullopt;
}

std::string MadeCurrent(const RunSummary& summary, IRegistry& registry) {
    static constexpr char kHive[] = "HKEY_CURRENT_USER\\";
    static constexpr char16_t kMigrate[] = u"Migrate";
    if (summary.outcome != Outcome::kMigrated || !summary.marker ||
        summary.marker->key.rfind(kHive, 0) != 0) {
        return {};
    }
    // sizeof counts the array's NUL, hence the 1 taken off to cut just the hive's name.
    const safety::KeyState profiles = safety::ReadKeyState(
        registry, CurrentUserHive(), Utf8ToUtf16(summary.marker->key.substr(sizeof kHive - 1)));
    const std::optional<std::string> current = CurrentProfileIn(profiles);
    return current && Utf8ToUtf16(*current) == kMigrate ? *current : std::string();
}

}  // namespace yx::command
