#pragma once

#include <cstdint>

namespace yx {

// The registry's own result codes, under names that cannot collide with <windows.h>.
using RegResult = std::int32_t;
namespace reg {
inline constexpr RegResult kSuccess = 0;
inline constexpr RegResult kFileNotFound = 2;
inline constexpr RegResult kAccessDenied = 5;
inline constexpr RegResult kInvalidHandle = 6;
inline constexpr RegResult kOutOfMemory = 14;
inline constexpr RegResult kInvalidData = 13;
inline constexpr RegResult kWriteFault = 29;
inline constexpr RegResult kInvalidParameter = 87;
inline constexpr RegResult kBadPathname = 161;
inline constexpr RegResult kNameTooLong = 206;
inline constexpr RegResult kMoreData = 234;
inline constexpr RegResult kNoMoreItems = 259;
inline constexpr RegResult kRegistryCorrupt = 1015;  // a key whose data cannot be read
inline constexpr RegResult kKeyDeleted = 1018;

// True when an enumeration can give nothing more: past the last item, or over a handle that
// no longer works (its key deleted under it), which fails the same at every index.
inline constexpr bool EnumerationIsOver(RegResult code) {
    return code == kNoMoreItems || code == kKeyDeleted || code == kInvalidHandle;
}

// Value types.
inline constexpr std::uint32_t kTypeNone = 0;
inline constexpr std::uint32_t kTypeSz = 1;
inline constexpr std::uint32_t kTypeExpandSz = 2;
inline constexpr std::uint32_t kTypeBinary = 3;
inline constexpr std::uint32_t kTypeDword = 4;
inline constexpr std::uint32_t kTypeDwordBigEndian = 5;
inline constexpr std::uint32_t kTypeLink = 6;
inline constexpr std::uint32_t kTypeMultiSz = 7;
inline constexpr std::uint32_t kTypeQword = 11;

// Access masks and view flags.
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyReadWrite = kKeyRead | kKeyWrite;  // 0x2001F
inline constexpr std::uint32_t kWow64View64 = 0x0100;
inline constexpr std::uint32_t kWow64View32 = 0x0200;
inline constexpr std::uint32_t kViewMask = 0x0300;

inline constexpr std::uint32_t kOptionNonVolatile = 0;
inline constexpr std::uint32_t kCreatedNewKey = 1;
inline constexpr std::uint32_t kOpenedExistingKey = 2;

// Limits in UTF-16 code units, without the terminating NUL.
inline constexpr std::uint32_t kMaxKeyNameLength = 255;
inline constexpr std::uint32_t kMaxValueNameLength = 16383;
}  // namespace reg

// An open key, as opaque as HKEY; the Windows world passes HKEY values through unchanged.
struct RegKeyTag;
using RegKey = RegKeyTag*;

// The predefined hive handles, with the values <windows.h> gives HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE (sign-extended on 64-bit systems).
RegKey CurrentUserHive();
RegKey LocalMachineHive();

// The registry as the library uses it, shaped after the Advapi32 calls of the same names.
// Names are null-terminated UTF-16 and compared without regard to letter case; a null or
// empty value name is the default value. Sizes are in code units for names and in bytes for
// data. On any failure the outputs are left as they were, except where a call says otherwise.
class IRegistry {
  public:
    IRegistry() = default;
    IRegistry(const IRegistry&) = delete;
    IRegistry& operator=(const IRegistry&) = delete;
    virtual ~IRegistry() = default;

    // RegOpenKeyExW. A null or empty subkey opens a new handle to the parent itself.
    [[nodiscard]] virtual RegResult OpenKey(RegKey parent, const char16_t* subKey,
                                            std::uint32_t access, RegKey* result) = 0;
    // RegCreateKeyExW: opens the key, or creates it with every missing key on the path.
    // disposition may be null.
    [[nodiscard]] virtual RegResult CreateKey(RegKey parent, const char16_t* subKey,
                                              std::uint32_t options, std::uint32_t access,
                                              RegKey* result, std::uint32_t* disposition) = 0;
    virtual RegResult CloseKey(RegKey key) = 0;
    // RegEnumKeyExW: nameLength holds the buffer's capacity (NUL included) and receives the
    // name's length without the NUL. 234 when the name does not fit, 259 past the last key.
    virtual RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                              std::uint32_t* nameLength) = 0;
    // RegEnumValueW: as EnumKey for the name; type, data and dataSize as for QueryValue.
    virtual RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                std::uint32_t* nameLength, std::uint32_t* type, std::uint8_t* data,
                                std::uint32_t* dataSize) = 0;
    // RegQueryValueExW: any of type, data and dataSize may be null (data without dataSize
    // gives 87). A data buffer too small gives 234 with the size needed.
    virtual RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* dataSize) = 0;
    // RegSetValueExW: stores the type and exactly the bytes given.
    virtual RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t dataSize) = 0;
    // RegDeleteKeyExW (RegDeleteKeyW where that is missing): deletes a subkey that has no
    // subkeys of its own; 5 when it has. viewFlags is kWow64View32, kWow64View64 or 0.
    virtual RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) = 0;
    // RegDeleteValueW: 2 when the key has no value of that name; 5, whatever the name, when
    // the key was opened without the right to set values.
    virtual RegResult DeleteValue(RegKey key, const char16_t* name) = 0;
};

}  // namespace yx
