#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

// One drive of a Wine prefix: its letter (upper case) and the host directory it stands for.
struct DosDrive {
    char16_t letter = 0;
    std::string hostDirectory;
};

// The drives of a prefix as Wine finds them: each entry "<letter>:" of <prefix>/dosdevices,
// a symbolic link (relative links are relative to dosdevices) or a directory, resolved to the
// directory it names. Raw devices ("c::"), ports ("com1") and links to nothing are left out.
// Sorted by letter; empty when the prefix has no dosdevices.
std::vector<DosDrive> ReadDosDevices(const std::string& prefix);

// The Windows path of an existing host path, through the drive whose directory holds it most
// closely (so "C:\..." wins over "Z:\..." for a file inside drive_c). Nothing when no drive
// holds it.
std::optional<std::u16string> WindowsPathOf(const std::vector<DosDrive>& drives,
                                            const std::string& hostPath);

}  // namespace yx
