#include "platform/posix/wine_lazy_registry.h"

#include <algorithm>

namespace yx::wine {

std::optional<WineLazyRegistry::Opened> WineLazyRegistry::Resolve(RegKey parent,
                                                                  const char16_t* subKey) {
    Opened at{nullptr, nullptr};
    if (parent == CurrentUserHive()) {
        at = Opened{&store_.CurrentUserRoot(), &user_};
    } else if (parent == LocalMachineHive()) {
        at = Opened{&store_.LocalMachineRoot(), &machine_};
    } else if (auto it = opened_.find(parent); it != opened_.end()) {
        at = it->second;
    } else {
        return std::nullopt;
    }
    // The open succeeded, so the path is one the store accepts: names between backslashes,
    // empty ones skipped, found without regard to case.
    std::u16string_view path = subKey == nullptr ? std::u16string_view{} : subKey;
    while (!path.empty() && at.key != nullptr) {
        const std::size_t slash = std::min(path.find(u'\\'), path.size());
        if (slash > 0) {
            at.key = at.key->FindSubkey(path.substr(0, slash));
        }
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    if (at.key == nullptr) {
        return std::nullopt;
    }
    return at;
}

RegResult WineLazyRegistry::Track(RegResult code, RegKey parent, const char16_t* subKey,
                                  RegKey* result) {
    if (code != reg::kSuccess) {
        return code;
    }
    auto opened = Resolve(parent, subKey);
    if (!opened) {
        return code;
    }
    if (!opened->file->Materialize(*opened->key, nullptr)) {
        store_.CloseKey(*result);
        return reg::kRegistryCorrupt;  // what Windows gives for a key it cannot read
    }
    opened_[*result] = *opened;
    ++openCount_[opened->key];
    return code;
}

RegResult WineLazyRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                    RegKey* result) {
    return Track(store_.OpenKey(parent, subKey, access, result), parent, subKey, result);
}

RegResult WineLazyRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    return Track(store_.CreateKey(parent, subKey, options, access, result, disposition), parent,
                 subKey, result);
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
    if (count != openCount_.end() && --count->second == 0) {
        openCount_.erase(count);
        opened.file->Release(*opened.key);
    }
    return code;
}

}  // namespace yx::wine
