/*
 * Gives the session tests a registry that counts handles and writes, helpers that store test data,
 * and a snapshot of the contents. The counting class forwards each call first and then adjusts its
 * counters by the result, so failed calls change nothing. The helpers and the snapshot use the
 * same interface as the code under test and close the keys they open, which leaves the handle
 * count as they found it. Data stored by the helpers does raise the write count, so a test must
 * note that count after its setup.
 */
#include "tests/session/registry_fixture.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace yx::test {

RegResult CountingRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                    RegKey* result) {
    const RegResult code = Inner().OpenKey(parent, subKey, access, result);
    open_ += code == reg::kSuccess ? 1 : 0;
    return code;
}

// A success always adds a handle, but adds a write only if the key is new. Creating the same key
// twice therefore gives two open handles and one write.
RegResult CountingRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    // The caller may pass null for the disposition, yet the count needs it, so it is received here
    // and handed on afterwards.
    std::uint32_t seen = 0;
    const RegResult code = Inner().CreateKey(parent, subKey, options, access, result, &seen);
    if (disposition != nullptr) {
        *disposition = seen;
    }
    if (code == reg::kSuccess) {
        ++open_;
        writes_ += seen == reg::kCreatedNewKey ? 1 : 0;
    }
    return code;
}

RegResult CountingRegistry::CloseKey(RegKey key) {
    const RegResult code = Inner().CloseKey(key);
    open_ -= code == reg::kSuccess ? 1 : 0;
    return code;
}

// Storing the bytes a value already has still counts, so the counter reveals a rewrite that two
// equal snapshots cannot.
RegResult CountingRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) {
    const RegResult code = Inner().SetValue(key, name, type, data, dataSize);
    writes_ += code == reg::kSuccess ? 1 : 0;
    return code;
}

RegResult CountingRegistry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    const RegResult code = Inner().DeleteKey(key, subKey, viewFlags);
    writes_ += code == reg::kSuccess ? 1 : 0;
    return code;
}

namespace {

// Closes the key when the scope ends, including when a failed ASSERT returns early. The key stays
// null until an open succeeds, and then nothing is closed.
struct OpenedKey {
    IRegistry& registry;
    RegKey key = nullptr;
    ~OpenedKey() {
        if (key != nullptr) {
            registry.CloseKey(key);
        }
    }
};

void SnapshotKey(IRegistry& registry, RegKey key, const std::u16string& label,
                 RegistrySnapshot& out) {
    // The key gets an entry of its own, with type 0 and no data, so that even an empty key changes
    // the snapshot.
    out[label] = {};
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[16384];
        // The length is both input and output: it goes in as the buffer's capacity and comes back
        // as the name's length. It must be set again for each value.
        std::uint32_t nameLength = 16384;
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        // The null data pointer asks only for the size. The buffer is then made to fit and filled
        // by QueryValue.
        if (registry.EnumValue(key, index, name, &nameLength, &type, nullptr, &size) !=
            reg::kSuccess) {
            break;
        }
        const std::u16string valueName(name, nameLength);
        StoredValue value{type, std::vector<std::uint8_t>(size)};
        registry.QueryValue(key, valueName.c_str(), &value.type, value.data.data(), &size);
        // A key's default value has an empty name, so its entry ends in "|" and stays distinct
        // from the entry of the key itself.
        out[label + u"|" + valueName] = value;
    }
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[260];
        std::uint32_t nameLength = 260;
        if (registry.EnumKey(key, index, name, &nameLength) != reg::kSuccess) {
            break;
        }
        const std::u16string subkeyName(name, nameLength);
        OpenedKey subkey{registry};
        if (registry.OpenKey(key, subkeyName.c_str(), reg::kKeyRead, &subkey.key) ==
            reg::kSuccess) {
            // The handle stays open during the recursion and is closed before the next sibling, so
            // no more are open at once than the tree is deep.
            SnapshotKey(registry, subkey.key, label + u"\\" + subkeyName, out);
        }
    }
}

}  // namespace

// A failed ASSERT leaves only this function. The test is marked as failed, but its body runs on
// unless it checks for that.
void PutKey(IRegistry& registry, RegKey hive, const std::u16string& path) {
    OpenedKey key{registry};
    ASSERT_EQ(registry.CreateKey(hive, path.c_str(), reg::kOptionNonVolatile, reg::kKeyReadWrite,
                                 &key.key, nullptr),
              reg::kSuccess)
        << Utf16ToUtf8(path);
}

// storedSize must not exceed the number of bytes given. For example, 61 00 62 00 00 00 with a
// storedSize of 4 stores "ab" without its NUL.
void PutValue(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t type,
              const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> storedSize) {
    OpenedKey key{registry};
    ASSERT_EQ(registry.CreateKey(hive, path.c_str(), reg::kOptionNonVolatile, reg::kKeyReadWrite,
                                 &key.key, nullptr),
              reg::kSuccess)
        << Utf16ToUtf8(path);
    ASSERT_EQ(registry.SetValue(key.key, name.c_str(), type, bytes.data(),
                                storedSize.value_or(static_cast<std::uint32_t>(bytes.size()))),
              reg::kSuccess);
}

// Writes UTF-16 code units low byte first, then a NUL that counts towards the stored size: "A"
// becomes 41 00 00 00. The loop goes by the string's length, so NULs inside the text are stored as
// well.
void PutString(IRegistry& registry, RegKey hive, const std::u16string& path,
               const std::u16string& name, const std::u16string& text, std::uint32_t type) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    PutValue(registry, hive, path, name, type, bytes);
}

void PutDword(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t value) {
    // Shifting the bytes out lowest first gives the same stored order on any host.
    PutValue(registry, hive, path, name, reg::kTypeDword,
             {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

// Only reads, so taking a snapshot leaves the write count alone. A hive without a Software key
// adds no entries.
RegistrySnapshot Snapshot(IRegistry& registry) {
    RegistrySnapshot out;
    const struct {
        RegKey hive;
        const char16_t* label;
    } roots[] = {{CurrentUserHive(), u"HKCU\\Software"}, {LocalMachineHive(), u"HKLM\\Software"}};
    for (const auto& root : roots) {
        OpenedKey software{registry};
        if (registry.OpenKey(root.hive, u"Software", reg::kKeyRead, &software.key) ==
            reg::kSuccess) {
            SnapshotKey(registry, software.key, root.label, out);
        }
    }
    return out;
}

}  // namespace yx::test
