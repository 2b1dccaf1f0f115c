#pragma once

#include <unordered_map>

#include "platform/forwarding_registry.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"

namespace yx::wine {

// The in-memory store of a prefix's two registry files, reading a key's values from its file
// the first time the key is opened or created: the store is built with every key but without
// values, since a migration reads a few keys of files that run to tens of megabytes. A key
// whose values cannot be read from the file does not open (ERROR_REGISTRY_CORRUPT), so the
// migration passes over it and its lines stay as they are. When the last handle to a key
// closes and the key is as read, its values are let go of again (read anew on the next open),
// so that a migration that reads a whole profile does not hold it twice.
class WineLazyRegistry final : public ForwardingRegistry {
  public:
    WineLazyRegistry(MemoryRegistry& store, WineRegistryFile& user, WineRegistryFile& machine)
        : ForwardingRegistry(store), store_(store), user_(user), machine_(machine) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;

  private:
    struct Opened {
        MemoryKey* key;
        WineRegistryFile* file;
    };

    // The key a successful open below parent reached, and the file it belongs to.
    std::optional<Opened> Resolve(RegKey parent, RegKey result);
    RegResult Track(RegResult code, RegKey parent, RegKey* result);

    // The registry calls go on to the store; its trees are reached here.
    MemoryRegistry& store_;
    WineRegistryFile& user_;
    WineRegistryFile& machine_;
    std::unordered_map<RegKey, Opened> opened_;
    // Open handles per key: the last close lets go of values the key still holds as read.
    std::unordered_map<MemoryKey*, std::size_t> openCount_;
};

}  // namespace yx::wine
