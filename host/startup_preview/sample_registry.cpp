/*
 * Reads a plain text description of registry keys into a registry, line by line. A bracketed line
 * creates a key and makes it the current one, and the value lines after it are written there until
 * the next bracketed line. The first line that cannot be used ends the load with a message naming
 * file and line, and what was stored before it stays in the registry.
 */
#include "host/startup_preview/sample_registry.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/utf.h"

namespace yx::preview {
namespace {

// Closes the current key on every way out of the loader, early error returns included; the
// registry must outlive it.
struct OpenKey {
    IRegistry& registry;
    RegKey key = nullptr;
    ~OpenKey() {
        if (key != nullptr) {
            registry.CloseKey(key);
        }
    }
};

// Splits at the first backslash: "HKCU\Software\X" gives the current user's hive and "Software\X".
// A hive name alone passes with an empty rest. Hive names must be in capitals.
bool SplitHive(const std::string& path, RegKey* hive, std::string* rest) {
    const std::size_t slash = path.find('\\');
    const std::string name = path.substr(0, slash);
    *rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") {
        *hive = LocalMachineHive();
    } else if (name == "HKCU" || name == "HKEY_CURRENT_USER") {
        *hive = CurrentUserHive();
    } else {
        return false;
    }
    return true;
}

std::vector<std::uint8_t> StringBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // Low byte first whatever the machine's own order, then a NUL unit: "A" becomes 41 00 00 00 in
    // hex.
    for (char16_t c : Utf8ToUtf16(text)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

}  // namespace

std::string LoadSampleRegistry(IRegistry& registry, const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return "cannot read " + file.string();
    }
    OpenKey current{registry};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file.string() + ":" + std::to_string(number) + ": ";
        // A file with CR LF line ends may leave the CR here, which would hide a closing bracket
        // and end up in the data.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            RegKey hive = nullptr;
            std::string path;
            if (!SplitHive(line.substr(1, line.size() - 2), &hive, &path)) {
                return where + "a key must start with HKLM\\ or HKCU\\";
            }
            // Reset to null after closing, so that the destructor does not close the old handle
            // again if the next creation fails.
            if (current.key != nullptr) {
                registry.CloseKey(current.key);
                current.key = nullptr;
            }
            if (registry.CreateKey(hive, Utf8ToUtf16(path).c_str(), reg::kOptionNonVolatile,
                                   reg::kKeyReadWrite, &current.key, nullptr) != reg::kSuccess) {
                return where + "cannot create the key";
            }
            continue;
        }
        std::u16string name;  // empty for the default value, written @
        std::string data;
        if (line.rfind("@=", 0) == 0 && current.key != nullptr) {
            data = line.substr(2);
        } else {
            // The name ends at the first quote followed by an equals sign, and nothing is
            // unescaped. In "Location"=sz:C:\X that quote is at 9, so the name is the 8 characters
            // from 1 and the data starts at 11.
            const std::size_t close = line.find("\"=", 1);
            if (line.front() != '"' || close == std::string::npos || current.key == nullptr) {
                return where + "expected [key], or \"name\"=type:data or @=type:data under a key";
            }
            name = Utf8ToUtf16(line.substr(1, close - 1));
            data = line.substr(close + 2);
        }
        std::vector<std::uint8_t> bytes;
        std::uint32_t type = reg::kTypeSz;
        if (data.rfind("sz:", 0) == 0) {
            bytes = StringBytes(data.substr(3));
        } else if (data.rfind("dword:", 0) == 0) {
            type = reg::kTypeDword;
            const std::string number = data.substr(6);
            char* end = nullptr;
            // Base 0 accepts 16, 0x10 and octal 020 alike. Trailing characters leave `end` short
            // of the terminator, and a number too big for 64 bits comes back as the maximum, so
            // both are refused below.
            const unsigned long long parsed = std::strtoull(number.c_str(), &end, 0);
            if (number.empty() || *end != '\0' || parsed > 0xFFFFFFFFull) {
                return where + "a dword must be a number up to 0xFFFFFFFF";
            }
            const auto value = static_cast<std::uint32_t>(parsed);
            // Lowest byte first, as a dword is stored: 0x01020304 becomes 04 03 02 01.
            bytes = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 24)};
        } else {
            return where + "the data must be sz:text or dword:number";
        }
        if (registry.SetValue(current.key, name.c_str(), type, bytes.data(),
                              static_cast<std::uint32_t>(bytes.size())) != reg::kSuccess) {
            return where + "cannot set the value";
        }
    }
    return {};
}

}  // namespace yx::preview
