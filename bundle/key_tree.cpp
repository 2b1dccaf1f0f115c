/*
 * Copies a registry key and everything below it into a flat list, each key ahead of its subkeys.
 * ReadTree opens a key, appends it, lets ReadValues fill in its values, then lists the subkeys and
 * calls itself for each. Any failure stops the whole walk with a message, and ReadKeyTree then
 * returns nothing rather than part of a tree.
 */
#include "bundle/key_tree.h"

#include "common/utf.h"

namespace yx::bundle {
namespace {

// Closes its key on every way out of ReadTree. It cannot be copied, as two owners would close the
// same key twice. Open is meant to be called once per object: a second call would overwrite the
// first key without closing it.
class OpenKey {
  public:
    explicit OpenKey(IRegistry& registry) : registry_(registry) {}
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_ != nullptr)
            registry_.CloseKey(key_);
    }
    RegResult Open(RegKey parent, const std::u16string& path) {
        return registry_.OpenKey(parent, path.c_str(), reg::kKeyRead, &key_);
    }
    RegKey get() const { return key_; }

  private:
    IRegistry& registry_;
    RegKey key_ = nullptr;
};

bool ReadValues(IRegistry& registry, RegKey key, RegTextKey& out, std::string* error) {
    std::vector<char16_t> name(reg::kMaxValueNameLength + 1);
    std::vector<std::uint8_t> data(4096);
    for (std::uint32_t index = 0;;) {
        // Both lengths go in as the room available and come back as the amount used, so they are
        // set again on each turn.
        std::uint32_t nameLength = static_cast<std::uint32_t>(name.size());
        std::uint32_t type = 0;
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        const RegResult result =
            registry.EnumValue(key, index, name.data(), &nameLength, &type, data.data(), &size);
        if (reg::EnumerationIsOver(result)) {
            return true;
        }
        // A value larger than the buffer is read again at the same index, which moves on only
        // after a value is stored. Requiring a larger size prevents an endless loop: without one,
        // the result is treated as an error.
        if (result == reg::kMoreData && size > data.size()) {
            data.resize(size);
            continue;
        }
        if (result != reg::kSuccess) {
            *error = "a value of " + Utf16ToUtf8(out.path) + " cannot be read (error " +
                     std::to_string(result) + ")";
            return false;
        }
        // Only the first size bytes belong to this value; the buffer never shrinks and may hold
        // the rest of an earlier one.
        out.values.push_back({std::u16string(name.data(), nameLength), type,
                              std::vector<std::uint8_t>(data.begin(), data.begin() + size)});
        ++index;
    }
}

bool ReadTree(IRegistry& registry, RegKey parent, const std::u16string& name,
              const std::u16string& fullPath, std::vector<RegTextKey>& keys, std::string* error) {
    // Stays open while the subkeys are read, since they are opened relative to it; one key is thus
    // open for each level of depth.
    OpenKey key(registry);
    if (const RegResult result = key.Open(parent, name); result != reg::kSuccess) {
        *error = Utf16ToUtf8(fullPath) + " cannot be opened (error " + std::to_string(result) + ")";
        return false;
    }
    keys.push_back({fullPath, {}});
    // The reference to keys.back() must not be used past this call, because the recursion below
    // appends to keys and may move its elements.
    if (!ReadValues(registry, key.get(), keys.back(), error)) {
        return false;
    }
    std::vector<std::u16string> subkeys;
    std::vector<char16_t> buffer(reg::kMaxKeyNameLength + 2);
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        const RegResult result = registry.EnumKey(key.get(), index, buffer.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        if (result != reg::kSuccess) {
            *error = "a subkey of " + Utf16ToUtf8(fullPath) + " cannot be read (error " +
                     std::to_string(result) + ")";
            return false;
        }
        subkeys.emplace_back(buffer.data(), length);
    }
    // The subkeys are visited only once the listing is complete. One deleted in between fails to
    // open, and the whole read fails with it.
    for (const std::u16string& subkey : subkeys) {
        if (!ReadTree(registry, key.get(), subkey, fullPath + u"\\" + subkey, keys, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<RegTextKey>> ReadKeyTree(IRegistry& registry, RegKey hive,
                                                   const std::u16string& hiveName,
                                                   const std::u16string& path, std::string* error) {
    std::vector<RegTextKey> keys;
    // The hive's name goes only into the stored paths and messages; the key itself is opened by
    // path below hive. A missing key is an error, not an empty list.
    if (!ReadTree(registry, hive, path, hiveName + u"\\" + path, keys, error)) {
        return std::nullopt;
    }
    return keys;
}

}  // namespace yx::bundle
