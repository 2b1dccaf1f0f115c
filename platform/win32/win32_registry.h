#pragma once

#include "platform/registry.h"

namespace yx {

// The real registry: every call goes to the Advapi32 function of the same name, with RegKey
// values passed through as HKEY and the result codes unchanged.
class Win32Registry final : public IRegistry {
  public:
    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override;
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override;
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    // RegDeleteKeyExW with the view flags where Advapi32 exports it, else RegDeleteKeyW.
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;
};

}  // namespace yx
