#include "platform/posix/wine_lazy_registry.h"

#include <algorithm>
#include <utility>

namespace yx::wine {

std::optional<WineLazyRegistry::Opened> WineLazyRegistry::Resolve(RegKey parent, RegKey result) {
    WineRegistryFile* file = nullptr;
    if (parent == CurrentUserHive()) {
        file = &user_;
    } else if (parent == LocalMachineHive()) {
        file = &machine_;
    } else if (auto it = opened_.find(parent); it != opened_.end()) {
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
    if (count != openCount_.end() && --count->second == 0) {
        openCount_.erase(count);
        opened.file->Release(*opened.key);
    }
    return code;
}

RegResult WineLazyRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                      std::uint32_t* nameLength, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) {
    lastRead_.reset();
    const RegResult code = store_.EnumValue(key, index, name, nameLength, type, data, dataSize);
    if (code == reg::kSuccess && data != nullptr) {
        // Only of keys the file holds, which stay where they are until the set that follows.
        if (auto it = opened_.find(key);
            it != opened_.end() && it->second.file->Holds(*it->second.key)) {
            const MemoryKey& read = *it->second.key;
            lastRead_ = LastRead{&read, index, read.changeCount, it->second.file};
        }
    }
    return code;
}

RegResult WineLazyRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) {
    const std::optional<LastRead> read = std::exchange(lastRead_, std::nullopt);
    const RegResult code = store_.SetValue(key, name, type, data, dataSize);
    if (code != reg::kSuccess || !read) {
        return code;
    }
    const auto it = opened_.find(key);
    // Still as enumerated (the set did not change it, nor anything since), and the same file.
    if (it == opened_.end() || it->second.file != read->file ||
        read->key->changeCount != read->changeCount || read->index >= read->key->values.size()) {
        return code;
    }
    const MemoryValue& source = read->key->values[read->index];
    MemoryKey& written = *it->second.key;
    MemoryValue* target = !written.values.empty() && written.values.back().name == source.name
                              ? &written.values.back()
                              : const_cast<MemoryValue*>(written.FindValue(source.name));
    // The name spelled the same, since the line holds it; the save checks the line itself.
    if (source.textLine != 0 && target != nullptr && target->name == source.name &&
        target->type == source.type && target->data.size() == source.data.size() &&
        std::equal(source.data.begin(), source.data.end(), target->data.begin())) {
        target->textLine = source.textLine;
    }
    return code;
}

}  // namespace yx::wine
