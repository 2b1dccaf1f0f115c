/*
 * Holds one open registry key and passes reads, writes and deletions to the registry through it.
 * Opening and creating both end in Adopt, which closes the key held before, and destruction and
 * move assignment close through CloseKey as well. The view bits given at opening stay beside the
 * handle, so that later deletions address the same view. Deleting a tree uses a nested holder for
 * each level, which is emptied before its own key goes.
 */
#include "engine/registry_key.h"

#include <utility>

namespace yx {
namespace {

// Windows key names have at most 255 characters; one more unit holds the NUL.
constexpr std::uint32_t kDeleteNameCapacity = 256;

}  // namespace

CRegistryKey::~CRegistryKey() { CloseKey(); }

// The holder moved from is left with a null handle, so its destructor closes nothing.
CRegistryKey::CRegistryKey(CRegistryKey&& other) noexcept
    : m_registry(other.m_registry),
      handle(std::exchange(other.handle, nullptr)),
      viewFlags(std::exchange(other.viewFlags, 0)) {}

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept {
    if (this != &other) {
        CloseKey();
        m_registry = other.m_registry;
        handle = std::exchange(other.handle, nullptr);
        viewFlags = std::exchange(other.viewFlags, 0);
    }
    return *this;
}

// Closes first, since CloseKey clears both fields; the new key is held even when that close fails.
RegResult CRegistryKey::Adopt(RegKey key, std::uint32_t newViewFlags) {
    const RegResult closed = CloseKey();
    handle = key;
    viewFlags = newViewFlags;
    return closed;
}

RegResult CRegistryKey::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access) {
    // Opened into a local, so parent may be the handle held now: that one is closed only after the
    // open has succeeded.
    RegKey key = nullptr;
    const RegResult result = m_registry->OpenKey(parent, subKey, access, &key);
    if (result != reg::kSuccess) {
        return result;
    }
    return Adopt(key, access & reg::kViewMask);
}

RegResult CRegistryKey::CreateKey(RegKey parent, const char16_t* subKey) {
    RegKey key = nullptr;
    const RegResult result = m_registry->CreateKey(parent, subKey, reg::kOptionNonVolatile,
                                                   reg::kKeyReadWrite, &key, nullptr);
    if (result != reg::kSuccess) {
        return result;
    }
    return Adopt(key, 0);
}

RegResult CRegistryKey::CloseKey() {
    RegResult result = reg::kSuccess;
    if (handle != nullptr) {
        result = m_registry->CloseKey(handle);
        // Cleared even if the close failed, so that no handle is closed twice.
        handle = nullptr;
    }
    viewFlags = 0;
    return result;
}

RegResult CRegistryKey::ReadString(const char16_t* name, char16_t* buffer, std::uint32_t& length,
                                   std::uint32_t* valueType) {
    std::uint32_t bytes = length * 2;
    const std::uint32_t capacity = length;
    // Cleared before the first return, so that a failure reports 0; capacity keeps the value
    // passed in.
    length = 0;
    std::uint32_t type = reg::kTypeNone;
    const RegResult result = m_registry->QueryValue(
        handle, name, &type, reinterpret_cast<std::uint8_t*>(buffer), &bytes);
    if (result != reg::kSuccess) {
        return result;
    }
    if (type != reg::kTypeSz && type != reg::kTypeExpandSz) {
        return reg::kInvalidData;
    }
    if (buffer != nullptr) {
        // A value without any bytes reads as an empty string with length 0, whereas a stored "abc"
        // with its NUL has 8 bytes and gives 4.
        if (bytes == 0) {
            if (capacity > 0) {
                buffer[0] = u'\0';
            }
        } else if (bytes % 2 != 0 || buffer[bytes / 2 - 1] != u'\0') {
            return reg::kInvalidData;
        }
    }
    length = bytes / 2;
    if (valueType != nullptr) {
        *valueType = type;
    }
    return reg::kSuccess;
}

RegResult CRegistryKey::WriteString(const char16_t* name, const char16_t* text,
                                    std::uint32_t type) {
    if (text == nullptr) {
        return reg::kInvalidData;
    }
    std::size_t units = 0;
    while (text[units] != u'\0') {
        ++units;
    }
    return m_registry->SetValue(handle, name, type, reinterpret_cast<const std::uint8_t*>(text),
                                static_cast<std::uint32_t>((units + 1) * 2));
}

RegResult CRegistryKey::DeleteKey(const char16_t* subKey) {
    return m_registry->DeleteKey(handle, subKey, viewFlags);
}

RegResult CRegistryKey::DeleteKeyTree(const char16_t* subKey) { return DeleteKeyTreeAt(subKey, 0); }

RegResult CRegistryKey::DeleteKeyTreeAt(const char16_t* subKey, int depth) {
    if (subKey == nullptr || subKey[0] == u'\0') {
        return reg::kInvalidParameter;
    }
    if (depth >= kMaxKeyDepth) {
        return reg::kAccessDenied;
    }
    CRegistryKey key(*m_registry);
    // The view goes along, so each nested holder deletes in the same view as this one.
    if (const RegResult opened = key.OpenKey(handle, subKey, reg::kKeyReadWrite | viewFlags);
        opened != reg::kSuccess) {
        return opened;
    }
    for (;;) {
        // Index 0 every time: each success removes the key just found.
        char16_t name[kDeleteNameCapacity];
        std::uint32_t nameLength = kDeleteNameCapacity;
        if (m_registry->EnumKey(key.Handle(), 0, name, &nameLength) != reg::kSuccess) {
            break;
        }
        if (const RegResult deleted = key.DeleteKeyTreeAt(name, depth + 1);
            deleted != reg::kSuccess) {
            return deleted;
        }
    }
    // Windows removes a deleted key only once its last handle is closed.
    key.CloseKey();
    return DeleteKey(subKey);
}

}  // namespace yx
