// Points the directory settings of the migrated profile at the running release.
#include "engine/path_settings.h"

#include "engine/registry_key.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {
namespace {

// Counted in char16_t units with the NUL, so a buffer of this size holds at most 259 characters.
constexpr std::uint32_t kSettingCapacity = 260;

// Replaces every occurrence of from, left to right without overlap; an empty from replaces
// nothing.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to) {
    std::u16string result;
    // find with an empty needle matches at start itself, so start would never advance and the loop
    // would not end.
    if (from.empty()) {
        return std::u16string(text);
    }
    // start moves past each match in text, so what was inserted is never searched again: replacing
    // "a" with "aa" in "aba" gives "aabaa".
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::u16string_view::npos;
         start = found + from.size()) {
        result.append(text.substr(start, found - start));
        result.append(to);
    }
    result.append(text.substr(start));
    return result;
}

}  // namespace

std::vector<std::u16string> SplitPathList(std::u16string_view text) {
    std::vector<std::u16string> entries;
    std::size_t start = 0;
    // Stepping past the end is what ends the loop: "a;" yields "a", then start equals the size, 2,
    // adds nothing and moves to 3.
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            entries.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

void UpdatePathList(CRegistryKey& key, const char16_t* name, std::u16string_view sourceDirectory,
                    std::u16string_view targetDirectory) {
    char16_t buffer[kSettingCapacity];
    std::uint32_t length = kSettingCapacity;
    std::uint32_t type = reg::kTypeSz;
    if (key.ReadString(name, buffer, length, &type) != reg::kSuccess) {
        return;
    }
    std::u16string result;
    bool found = false;
    for (const std::u16string& entry : SplitPathList(buffer)) {
        // Whole entries are compared, exactly and with case. For source "S" and target "T", "S;X"
        // becomes "T;X", and "X" becomes "X;T".
        if (entry == sourceDirectory) {
            result.append(targetDirectory);
            found = true;
        } else {
            result.append(entry);
        }
        result.push_back(u';');
    }
    if (!found) {
        result.append(targetDirectory);
        result.push_back(u';');
    }
    // Either an entry or the appended target has added a ";", so result is not empty here, even
    // for an empty list.
    result.pop_back();
    key.WriteString(name, result.c_str(), type);
}

// Needs both folders and m_strCurRelease set beforehand. Only the menu settings depend on
// m_dwItems; the pattern and font lists are updated whatever it holds.
void CMigrateSession::MigratePathSettings() {
    const std::u16string source = m_strSrcFolder;
    const std::u16string target = m_strCurFolder;
    const std::u16string profiles = ProfilesKeyPath(m_strCurRelease);
    if (profiles.empty()) {
        return;
    }
    const std::u16string path = profiles + u"\\Migrate\\Config";
    CRegistryKey config(m_registry);
    if (const RegResult opened =
            config.OpenKey(CurrentUserHive(), path.c_str(), reg::kKeyReadWrite);
        opened != reg::kSuccess) {
        return;
    }
    if ((m_dwItems & MIG_MENU_FILES) != 0) {
        char16_t menu[kSettingCapacity];
        std::uint32_t length = kSettingCapacity;
        std::uint32_t type = reg::kTypeSz;
        if (config.ReadString(u"Menu", menu, length, &type) == reg::kSuccess &&
            std::u16string_view(menu) == source) {
            config.WriteString(u"Menu", target.c_str(), type);
            char16_t menuFile[kSettingCapacity];
            // ReadString left the length of Menu here; without the reset, "C:\ORVIK 2009" would
            // cap the next read at 14 units.
            length = kSettingCapacity;
            if (config.ReadString(u"Menu File", menuFile, length, &type) == reg::kSuccess) {
                config.WriteString(u"Menu File", ReplaceAll(menuFile, source, target).c_str(),
                                   type);
            }
        }
    }
    UpdatePathList(config, u"HatchPat", source + u"\\Pattern", target + u"\\Pattern");
    UpdatePathList(config, u"Font", source + u"\\Font", target + u"\\Font");
}

}  // namespace yx
