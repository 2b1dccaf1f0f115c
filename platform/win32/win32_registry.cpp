/*
 * Passes registry calls on to Advapi32, converting only key handles, strings and 32-bit counts on
 * the way, and returns the Win32 code as it came. OpenKey and CreateKey write their results only
 * on success. The enumerating and querying methods copy lengths and sizes back whatever the code,
 * since ERROR_MORE_DATA comes with the size needed. No key is owned here: the caller must pass
 * each one it opened to CloseKey.
 */
#include "platform/win32/win32_registry.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

HKEY Native(RegKey key) { return reinterpret_cast<HKEY>(key); }
RegKey Ours(HKEY key) { return reinterpret_cast<RegKey>(key); }

// Advapi32 takes DWORD pointers; ours are uint32_t. Copies in and out keep the caller's
// value untouched where the call leaves it so.
class DwordInOut {
  public:
    // A null target stays null through get(), so Advapi32 sees the optional parameter as left out.
    explicit DwordInOut(std::uint32_t* target) : target_(target), value_(target ? *target : 0) {}
    DwordInOut(const DwordInOut&) = delete;
    DwordInOut& operator=(const DwordInOut&) = delete;
    // Runs as the calling method returns, after the Advapi32 call has stored its value.
    ~DwordInOut() {
        if (target_ != nullptr) {
            *target_ = value_;
        }
    }
    DWORD* get() { return target_ != nullptr ? &value_ : nullptr; }

  private:
    std::uint32_t* target_;
    DWORD value_;
};

using RegDeleteKeyExWFunction = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Looked up once per process, the address remembered even when it is null: older systems'
// Advapi32.dll does not export it.
RegDeleteKeyExWFunction LookUpRegDeleteKeyExW() {
    // A local static is initialized once even when several threads arrive together.
    static const RegDeleteKeyExWFunction function = []() -> RegDeleteKeyExWFunction {
        HMODULE advapi = GetModuleHandleW(L"Advapi32.dll");
        if (advapi == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<RegDeleteKeyExWFunction>(
            reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExW")));
    }();
    return function;
}

}  // namespace

RegResult Win32Registry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                 RegKey* result) {
    HKEY opened = nullptr;
    const LONG code = RegOpenKeyExW(Native(parent), Wide(subKey), 0, access, &opened);
    if (code == ERROR_SUCCESS && result != nullptr) {
        *result = Ours(opened);
    }
    return code;
}

RegResult Win32Registry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                   std::uint32_t access, RegKey* result,
                                   std::uint32_t* disposition) {
    HKEY created = nullptr;
    // Becomes REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY, which tells the caller whether the
    // key was there before.
    DWORD how = 0;
    const LONG code = RegCreateKeyExW(Native(parent), Wide(subKey), 0, nullptr, options, access,
                                      nullptr, &created, &how);
    if (code == ERROR_SUCCESS) {
        if (result != nullptr) {
            *result = Ours(created);
        }
        if (disposition != nullptr) {
            *disposition = how;
        }
    }
    return code;
}

RegResult Win32Registry::CloseKey(RegKey key) { return RegCloseKey(Native(key)); }

RegResult Win32Registry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                 std::uint32_t* nameLength) {
    // The length goes in as the buffer's capacity in characters, terminating null included, and
    // comes out without it: 256 in and 8 out for "Software".
    DwordInOut length(nameLength);
    return RegEnumKeyExW(Native(key), index, Wide(name), length.get(), nullptr, nullptr, nullptr,
                         nullptr);
}

RegResult Win32Registry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* nameLength, std::uint32_t* type,
                                   std::uint8_t* data, std::uint32_t* dataSize) {
    // The name's length counts characters, while dataSize counts bytes.
    DwordInOut length(nameLength);
    DwordInOut typeCode(type);
    DwordInOut size(dataSize);
    return RegEnumValueW(Native(key), index, Wide(name), length.get(), nullptr, typeCode.get(),
                         data, size.get());
}

RegResult Win32Registry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                    std::uint8_t* data, std::uint32_t* dataSize) {
    // With null data and a dataSize, the call only reports how many bytes the value needs, so a
    // caller can ask first and then allocate.
    DwordInOut typeCode(type);
    DwordInOut size(dataSize);
    return RegQueryValueExW(Native(key), Wide(name), nullptr, typeCode.get(), data, size.get());
}

RegResult Win32Registry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                  const std::uint8_t* data, std::uint32_t dataSize) {
    // dataSize is in bytes and for text includes the terminating null: "abc" as REG_SZ takes 8.
    return RegSetValueExW(Native(key), Wide(name), 0, type, data, dataSize);
}

// Either function deletes only a key without subkeys, so a tree has to be removed from its leaves
// upward.
RegResult Win32Registry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    if (RegDeleteKeyExWFunction deleteEx = LookUpRegDeleteKeyExW(); deleteEx != nullptr) {
        // The view in which the parent was opened, so the subkey goes from that same view.
        return deleteEx(Native(key), Wide(subKey), viewFlags, 0);
    }
    // RegDeleteKeyW has no view parameter, so viewFlags has no effect on this path.
    return RegDeleteKeyW(Native(key), Wide(subKey));
}

RegResult Win32Registry::DeleteValue(RegKey key, const char16_t* name) {
    return RegDeleteValueW(Native(key), Wide(name));
}

}  // namespace yx
