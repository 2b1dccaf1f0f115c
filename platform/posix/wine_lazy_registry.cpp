/*
 * Reads a key's values when a handle to it is opened and drops them when its last handle closes.
 * OpenKey and CreateKey let the store act first and pass its outcome to Track, which finds key and
 * file through Resolve, reads the values and records the handle in opened_ and openCount_.
 * CloseKey takes both records back, so a tracked handle has to be closed through this class.
 */
#include "platform/posix/wine_lazy_registry.h"

namespace yx::wine {

std::optional<WineLazyRegistry::Opened> WineLazyRegistry::Resolve(RegKey parent, RegKey result) {
    WineRegistryFile* file = nullptr;
    if (parent == CurrentUserHive()) {
        file = &user_;
    } else if (parent == LocalMachineHive()) {
        file = &machine_;
    } else if (auto it = opened_.find(parent); it != opened_.end()) {
        // The file is inherited from the parent, which must itself have been opened through this
        // class.
        file = it->second.file;
    } else {
        return std::nullopt;
    }
    // The open succeeded: the store's handle names the key it reached.
    MemoryKey* key = store_.KeyOf(result);
    if (key == nullptr) {
        return std::nullopt;
    }
    return Opened{key, file};
}

RegResult WineLazyRegistry::Track(RegResult code, RegKey parent, RegKey* result) {
    if (code != reg::kSuccess) {
        return code;
    }
    auto opened = Resolve(parent, *result);
    if (!opened) {
        return code;
    }
    if (!opened->file->Materialize(*opened->key, nullptr)) {
        // The handle is not in opened_ yet, so it goes straight back to the store.
        store_.CloseKey(*result);
        return reg::kRegistryCorrupt;  // what Windows gives for a key it cannot read
    }
    opened_[*result] = *opened;
    ++openCount_[opened->key];
    return code;
}

RegResult WineLazyRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                    RegKey* result) {
    return Track(store_.OpenKey(parent, subKey, access, result), parent, result);
}

RegResult WineLazyRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    return Track(store_.CreateKey(parent, subKey, options, access, result, disposition), parent,
                 result);
}

RegResult WineLazyRegistry::CloseKey(RegKey key) {
    auto it = opened_.find(key);
    if (it == opened_.end()) {
        return store_.CloseKey(key);
    }
    const Opened opened = it->second;
    opened_.erase(it);
    const RegResult code = store_.CloseKey(key);
    auto count = openCount_.find(opened.key);
    // With two handles to one key, the first close takes the count from 2 to 1 and the second to
    // 0, which releases the values.
    if (count != openCount_.end() && --count->second == 0) {
        openCount_.erase(count);
        opened.file->Release(*opened.key);
    }
    return code;
}

}  // namespace yx::wine
