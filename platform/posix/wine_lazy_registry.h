#pragma once

#include <unordered_map>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"

namespace yx::wine {

// The in-memory store of a prefix's two registry files, reading a key's values from its file
// the first time the key is opened or created: the store is built with every key but without
// values, since a migration reads a few keys of files that run to tens of megabytes. A key
// whose values cannot be read from the file does not open (ERROR_REGISTRY_CORRUPT), so the
// migration passes over it and its lines stay as they are.
class WineLazyRegistry final : public IRegistry {
  public:
    WineLazyRegistry(MemoryRegistry& store, WineRegistryFile& user, WineRegistryFile& machine)
        : store_(store), user_(user), machine_(machine) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        return store_.EnumKey(key, index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        return store_.EnumValue(key, index, name, nameLength, type, data, dataSize);
    }
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override {
        return store_.QueryValue(key, name, type, data, dataSize);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return store_.SetValue(key, name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return store_.DeleteKey(key, subKey, viewFlags);
    }

  private:
    struct Opened {
        MemoryKey* key;
        WineRegistryFile* file;
    };

    // The key a successful open of subKey below parent reached, and the file it belongs to.
    std::optional<Opened> Resolve(RegKey parent, const char16_t* subKey);
    RegResult Track(RegResult code, RegKey parent, const char16_t* subKey, RegKey* result);

    MemoryRegistry& store_;
    WineRegistryFile& user_;
    WineRegistryFile& machine_;
    std::unordered_map<RegKey, Opened> opened_;
};

}  // namespace yx::wine
