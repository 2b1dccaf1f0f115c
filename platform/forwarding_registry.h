/*
 * Hands each registry call, with its arguments unchanged, to the registry it was built on and
 * returns that one's result. A wrapper derives from it, overrides some calls and uses Inner() to
 * go on to the registry below. The forwarded calls go straight to that registry and not through
 * the wrapper's other overrides, so changing OpenKey leaves CreateKey as it was.
 */
#pragma once

#include "platform/registry.h"

namespace yx {

// A registry that passes every call on to another one. Wrappers (views, journals, counters)
// override only the calls they change and reach the registry below through Inner().
class ForwardingRegistry : public IRegistry {
  public:
    // Keeps only a reference, so inner must outlive this object.
    explicit ForwardingRegistry(IRegistry& inner) : m_inner(inner) {}

    // The key handed back is the inner registry's own. A wrapper that gives out keys of its own
    // must also override every call that takes a key.
    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        return m_inner.OpenKey(parent, subKey, access, result);
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return m_inner.CreateKey(parent, subKey, options, access, result, disposition);
    }
    RegResult CloseKey(RegKey key) override { return m_inner.CloseKey(key); }
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        return m_inner.EnumKey(key, index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        return m_inner.EnumValue(key, index, name, nameLength, type, data, dataSize);
    }
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override {
        return m_inner.QueryValue(key, name, type, data, dataSize);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return m_inner.SetValue(key, name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return m_inner.DeleteKey(key, subKey, viewFlags);
    }
    RegResult DeleteValue(RegKey key, const char16_t* name) override {
        return m_inner.DeleteValue(key, name);
    }

  protected:
    // Const, yet gives a registry that can be changed, so const members of a wrapper can use it
    // too.
    IRegistry& Inner() const { return m_inner; }

  private:
    IRegistry& m_inner;
};

}  // namespace yx
