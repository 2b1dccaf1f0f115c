/*
 * Holds at most one key handle and closes it through the registry that gave it, which must outlive
 * this object. Opening or creating again replaces the key held.
 */
#pragma once

#include "platform/registry.h"

namespace yx {

// One registry key opened for a caller's own reads and writes, closed on every way out.
class ScopedKey {
  public:
    explicit ScopedKey(IRegistry& registry) : m_registry(registry) {}
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() { Close(); }

    [[nodiscard]] RegResult Open(RegKey parent, const char16_t* path, std::uint32_t access) {
        // Closing first also nulls m_key; as a failed OpenKey leaves its output alone, get() then
        // gives null and not a stale handle.
        Close();
        return m_registry.OpenKey(parent, path, access, &m_key);
    }
    [[nodiscard]] RegResult Create(RegKey parent, const char16_t* path, std::uint32_t access) {
        Close();
        std::uint32_t disposition = 0;
        return m_registry.CreateKey(parent, path, reg::kOptionNonVolatile, access, &m_key,
                                    &disposition);
    }
    RegKey get() const { return m_key; }

    void Close() {
        if (m_key != nullptr) {
            m_registry.CloseKey(m_key);
            m_key = nullptr;
        }
    }

  private:
    IRegistry& m_registry;
    RegKey m_key = nullptr;
};

}  // namespace yx
