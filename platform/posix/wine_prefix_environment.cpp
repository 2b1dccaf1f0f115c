#include "platform/posix/wine_prefix_environment.h"

#include <algorithm>
#include <vector>

namespace yx::wine {
namespace {

constexpr char16_t kMachineEnvironment[] =
    u"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char16_t kProfileList[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char16_t kCurrentVersion[] = u"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char16_t kShellFolders[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// A local account's security identifier: Wine's own user is S-1-5-21-0-0-0-1000.
constexpr std::u16string_view kLocalAccountPrefix = u"S-1-5-21-";

// One open key, closed on every way out.
class Key {
  public:
    Key(IRegistry& registry, RegKey parent, const char16_t* path, std::uint32_t view = 0)
        : registry_(registry) {
        if (registry.OpenKey(parent, path, reg::kKeyRead | view, &handle_) != reg::kSuccess) {
            handle_ = nullptr;
        }
    }
    ~Key() {
        if (handle_ != nullptr) {
            registry_.CloseKey(handle_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    RegKey get() const { return handle_; }

  private:
    IRegistry& registry_;
    RegKey handle_ = nullptr;
};

// A string's text without its NUL, with whether it is REG_EXPAND_SZ; nothing for any other
// type or a read that fails.
struct Text {
    std::u16string value;
    bool expand = false;
};

std::optional<Text> StringOf(std::uint32_t type, const std::vector<std::uint8_t>& bytes,
                             std::uint32_t size) {
    if (type != reg::kTypeSz && type != reg::kTypeExpandSz) {
        return std::nullopt;
    }
    std::u16string value(size / 2, u'\0');
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    // The text ends at its first NUL, as a program reading it sees it.
    value.resize(std::min(value.size(), value.find(u'\0')));
    return Text{std::move(value), type == reg::kTypeExpandSz};
}

std::optional<Text> ReadText(IRegistry& registry, RegKey key, const char16_t* name) {
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    if (registry.QueryValue(key, name, &type, nullptr, &size) != reg::kSuccess) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    if (registry.QueryValue(key, name, &type, bytes.data(), &size) != reg::kSuccess) {
        return std::nullopt;
    }
    return StringOf(type, bytes, size);
}

// The text expanded in what is set so far when it is REG_EXPAND_SZ.
std::u16string Resolved(const VariableTable& table, const Text& text) {
    return text.expand ? table.Expand(text.value) : text.value;
}

bool SetFrom(VariableTable& table, IRegistry& registry, RegKey key, const char16_t* valueName,
             std::u16string_view variable) {
    const std::optional<Text> text = ReadText(registry, key, valueName);
    if (!text || text->value.empty()) {
        return false;
    }
    table.Set(variable, Resolved(table, *text));
    return true;
}

// Every string value of the key as a variable of its name, in the key's order.
void AddKeyVariables(VariableTable& table, IRegistry& registry, RegKey hive, const char16_t* path) {
    const Key key(registry, hive, path);
    if (!key) {
        return;
    }
    std::vector<char16_t> name(reg::kMaxValueNameLength + 1);
    std::vector<std::uint8_t> data(64 * 1024);
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t nameLength = static_cast<std::uint32_t>(name.size());
        std::uint32_t type = reg::kTypeNone;
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        const RegResult code = registry.EnumValue(key.get(), index, name.data(), &nameLength, &type,
                                                  data.data(), &size);
        if (reg::EnumerationIsOver(code)) {
            return;
        }
        if (code != reg::kSuccess) {
            continue;  // unreadable, or too long for any path: no variable a Location uses
        }
        const std::optional<Text> text = StringOf(type, data, size);
        if (text && !text->value.empty() && nameLength != 0) {
            table.Set(std::u16string_view(name.data(), nameLength), Resolved(table, *text));
        }
    }
}

// The first local account's profile directory in the profile list.
std::optional<std::u16string> UserProfile(const VariableTable& table, IRegistry& registry) {
    const Key list(registry, LocalMachineHive(), kProfileList);
    if (!list) {
        return std::nullopt;
    }
    char16_t name[reg::kMaxKeyNameLength + 1];
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = reg::kMaxKeyNameLength + 1;
        const RegResult code = registry.EnumKey(list.get(), index, name, &length);
        if (reg::EnumerationIsOver(code)) {
            return std::nullopt;
        }
        if (code != reg::kSuccess ||
            !std::u16string_view(name, length).starts_with(kLocalAccountPrefix)) {
            continue;
        }
        const Key account(registry, list.get(), name);
        if (!account) {
            continue;
        }
        if (const std::optional<Text> path = ReadText(registry, account.get(), u"ProfileImagePath");
            path && !path->value.empty()) {
            return Resolved(table, *path);
        }
    }
}

// What wineboot writes to the user's volatile environment: the profile and its parts, and
// the shell's folders for roaming and local application data.
void AddProfileVariables(VariableTable& table, IRegistry& registry) {
    const std::optional<std::u16string> profile = UserProfile(table, registry);
    if (profile) {
        table.Set(u"USERPROFILE", *profile);
        if (profile->size() >= 2 && (*profile)[1] == u':') {
            table.Set(u"HOMEDRIVE", profile->substr(0, 2));
            table.Set(u"HOMEPATH", profile->substr(2));
        }
        if (const std::size_t slash = profile->rfind(u'\\'); slash != std::u16string::npos) {
            table.Set(u"USERNAME", profile->substr(slash + 1));
        }
    }
    const Key folders(registry, CurrentUserHive(), kShellFolders);
    if (!(folders && SetFrom(table, registry, folders.get(), u"AppData", u"APPDATA")) && profile) {
        table.Set(u"APPDATA", *profile + u"\\AppData\\Roaming");
    }
    if (!(folders && SetFrom(table, registry, folders.get(), u"Local AppData", u"LOCALAPPDATA")) &&
        profile) {
        table.Set(u"LOCALAPPDATA", *profile + u"\\AppData\\Local");
    }
    AddKeyVariables(table, registry, CurrentUserHive(), u"Volatile Environment");
}

void AddCommonProfileVariables(VariableTable& table, IRegistry& registry) {
    const Key list(registry, LocalMachineHive(), kProfileList);
    if (!list) {
        return;
    }
    if (SetFrom(table, registry, list.get(), u"ProgramData", u"ProgramData")) {
        table.Set(u"ALLUSERSPROFILE", *table.Find(u"ProgramData"));
    }
    SetFrom(table, registry, list.get(), u"Public", u"PUBLIC");
}

// ProgramFiles and CommonProgramFiles as a process of the registry's view sees them; the
// 32-bit and 64-bit folders by their own names where the prefix has both.
void AddProgramFilesVariables(VariableTable& table, IRegistry& registry) {
    if (const Key view(registry, LocalMachineHive(), kCurrentVersion); view) {
        SetFrom(table, registry, view.get(), u"ProgramFilesDir", u"ProgramFiles");
        SetFrom(table, registry, view.get(), u"CommonFilesDir", u"CommonProgramFiles");
    }
    const Key native(registry, LocalMachineHive(), kCurrentVersion, reg::kWow64View64);
    if (native &&
        SetFrom(table, registry, native.get(), u"ProgramFilesDir (x86)", u"ProgramFiles(x86)")) {
        SetFrom(table, registry, native.get(), u"ProgramFilesDir", u"ProgramW6432");
    }
    if (native && SetFrom(table, registry, native.get(), u"CommonFilesDir (x86)",
                          u"CommonProgramFiles(x86)")) {
        SetFrom(table, registry, native.get(), u"CommonFilesDir", u"CommonProgramW6432");
    }
}

}  // namespace

std::u16string WinePrefixEnvironment::Expand(std::u16string_view text) {
    if (!table_) {
        Load();
    }
    return table_->Expand(text);
}

void WinePrefixEnvironment::Load() {
    VariableTable& table = table_.emplace();
    table.Set(u"SystemDrive", u"C:");
    table.Set(u"SystemRoot", u"C:\\windows");
    AddKeyVariables(table, registry_, LocalMachineHive(), kMachineEnvironment);
    AddKeyVariables(table, registry_, CurrentUserHive(), u"Environment");
    AddProfileVariables(table, registry_);
    AddCommonProfileVariables(table, registry_);
    AddProgramFilesVariables(table, registry_);
}

}  // namespace yx::wine
