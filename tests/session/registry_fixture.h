#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/forwarding_registry.h"
#include "platform/registry.h"

namespace yx::test {

// Forwards to the registry under test and counts the handles left open, so a suite can
// check that every key the session opened was closed, whatever the backend.
class CountingRegistry final : public ForwardingRegistry {
  public:
    explicit CountingRegistry(IRegistry& inner) : ForwardingRegistry(inner) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;

    int openHandles() const { return open_; }
    // Creations, value writes and deletions that succeeded.
    int writes() const { return writes_; }

  private:
    int open_ = 0;
    int writes_ = 0;
};

// Test data written straight through the registry interface; a failure fails the test.
void PutKey(IRegistry& registry, RegKey hive, const std::u16string& path);
// storedSize, when given, stores only that many of the bytes: the rest stays in the buffer,
// where Wine looks for a string's NUL.
void PutValue(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t type,
              const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> storedSize = {});
void PutString(IRegistry& registry, RegKey hive, const std::u16string& path,
               const std::u16string& name, const std::u16string& text,
               std::uint32_t type = reg::kTypeSz);
void PutDword(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t value);

struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const StoredValue&) const = default;
};
// Every key (as "HKCU\path", "HKLM\path") and value ("...\key|name") below both hives'
// Software keys, read through the interface: equal snapshots mean nothing was written.
using RegistrySnapshot = std::map<std::u16string, StoredValue>;
RegistrySnapshot Snapshot(IRegistry& registry);

}  // namespace yx::test
