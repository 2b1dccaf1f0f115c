#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace yx {

// Owner of one open registry key: closes it when destroyed or replaced. Move-only, so that
// every key has exactly one holder and is closed on every way out of the function holding it.
// Every operation returns the registry's own result code; a failed open or create leaves the
// holder as it was.
class CRegistryKey {
  public:
    explicit CRegistryKey(IRegistry& registry) : m_registry(&registry) {}
    ~CRegistryKey();
    CRegistryKey(CRegistryKey&& other) noexcept;
    CRegistryKey& operator=(CRegistryKey&& other) noexcept;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // RegOpenKeyExW; on success the view bits of access are remembered for deletions. The
    // result is the open's code, or on success the code of closing the key held before.
    [[nodiscard]] RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access);
    // RegCreateKeyExW with read-write access: opens the key, or creates it and every missing
    // key above it. Results as OpenKey.
    [[nodiscard]] RegResult CreateKey(RegKey parent, const char16_t* subKey);
    RegResult CloseKey();

    // A REG_SZ or REG_EXPAND_SZ value (not expanded) into buffer. length is the buffer's
    // capacity in code units on the way in; on success it receives the count with the
    // terminating NUL, on any failure 0. Data without its NUL, or of another type, gives 13.
    // type, when given, receives which of the two it is on success.
    RegResult ReadString(const char16_t* name, char16_t* buffer, std::uint32_t& length,
                         std::uint32_t* type = nullptr);
    // Stores text with its terminating NUL as REG_SZ, or as the REG_EXPAND_SZ given; a null
    // text gives 13.
    RegResult WriteString(const char16_t* name, const char16_t* text,
                          std::uint32_t type = reg::kTypeSz);
    // Deletes a subkey that has no subkeys, in the view the held key was opened in.
    RegResult DeleteKey(const char16_t* subKey);
    // Deletes a subkey with everything below it, depth first; stops at the first failure and
    // returns it, leaving what was not yet deleted. A missing subkey gives 2. An empty name
    // is refused with 87: it would name the held key itself.
    RegResult DeleteKeyTree(const char16_t* subKey);

    RegKey Handle() const { return handle; }
    std::uint32_t ViewFlags() const { return viewFlags; }
    bool IsOpen() const { return handle != nullptr; }
    IRegistry& Registry() const { return *m_registry; }

  private:
    RegResult Adopt(RegKey key, std::uint32_t newViewFlags);
    RegResult DeleteKeyTreeAt(const char16_t* subKey, int depth);

    IRegistry* m_registry;
    RegKey handle = nullptr;
    std::uint32_t viewFlags = 0;
};

// Windows nests keys at most this deep; walks stop there so that a store without that limit
// cannot exhaust the stack.
inline constexpr int kMaxKeyDepth = 512;

}  // namespace yx
