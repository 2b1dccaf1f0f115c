/*
 * Lets a test stop a journalled run at a chosen event and undo it from the lines that were left. A
 * KillSwitch shared by MemorySink and KillableRegistry counts appends, commits and registry
 * changes in one sequence, so the stop can fall between a journal line and the change it tells of.
 * ReadEntries turns the kept lines into KeyEntries, and RestoreFromEntries writes the keys they
 * name back. RunKey, CopyTree and DeleteTree make a run's changes on whichever registry the caller
 * passes.
 */
#include "tests/safety/write_ahead_fixture.h"

#include <gtest/gtest.h>

#include "safety/manifest_json.h"
#include "safety/restore_keys.h"

namespace yx::test {

// Counts the call before deciding, so FailAppendsFrom(3) stores two lines and refuses from the
// third on, and 0 turns the refusal off. The switch is asked first, so an append refused by that
// setting still uses up an event.
bool MemorySink::Append(std::string_view line) {
    ++appends_;
    if ((kill_ && !kill_->Lets()) || (failAppendsFrom_ != 0 && appends_ >= failAppendsFrom_)) {
        return false;
    }
    EXPECT_TRUE(!line.empty() && line.back() == '\n') << line;
    lines_.emplace_back(line);
    return true;
}

// Moves the durable mark to all lines appended so far: with a commit after three lines and two
// more appended later, Durable() gives three and Lines() five. A refused commit leaves the mark
// where it was.
bool MemorySink::Commit() {
    ++commitCalls_;
    if ((kill_ && !kill_->Lets()) || (failCommitsFrom_ != 0 && commitCalls_ >= failCommitsFrom_)) {
        return false;
    }
    ++commits_;
    durable_ = lines_.size();
    return true;
}

RegResult KillableRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    // One event is counted for the call, even when it merely opens a key that exists. A refusal
    // leaves *result and *disposition as they were.
    return kill_.Lets() ? Inner().CreateKey(parent, subKey, options, access, result, disposition)
                        : reg::kWriteFault;
}

RegResult KillableRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) {
    return kill_.Lets() ? Inner().SetValue(key, name, type, data, dataSize) : reg::kWriteFault;
}

RegResult KillableRegistry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    return kill_.Lets() ? Inner().DeleteKey(key, subKey, viewFlags) : reg::kWriteFault;
}

RegResult KillableRegistry::DeleteValue(RegKey key, const char16_t* name) {
    return kill_.Lets() ? Inner().DeleteValue(key, name) : reg::kWriteFault;
}

safety::KeyEntries ReadEntries(const std::vector<std::string>& lines) {
    safety::KeyEntries entries;
    for (const std::string& line : lines) {
        // With exceptions off, a broken line yields a discarded value, and the expectations below
        // report it with its text.
        const auto entry = safety::ManifestJson::parse(line, nullptr, /*allow_exceptions=*/false);
        EXPECT_TRUE(safety::KeyEntries::Claims(entry)) << line;
        EXPECT_TRUE(entries.Take(entry)) << line;
    }
    return entries;
}

void RestoreFromEntries(IRegistry& registry, const safety::KeyEntries& entries) {
    const auto kept = entries.KeysFoundNow(registry);
    ASSERT_TRUE(kept.has_value());
    // The pointers refer into `kept`, which has to stay alive until RestoreKeys returns.
    std::vector<const safety::KeptKey*> pointers;
    for (const safety::KeptKey& key : *kept) {
        pointers.push_back(&key);
    }
    std::string error;
    EXPECT_TRUE(safety::RestoreKeys(registry, pointers, &error)) << error;
}

RegResult RunKey::Create(RegKey parent, const char16_t* path) {
    // Lets one object be used for several keys in turn without leaving the former handle open.
    Close();
    return registry_.CreateKey(parent, path, reg::kOptionNonVolatile, reg::kKeyReadWrite, &key_,
                               nullptr);
}

RegResult RunKey::Open(RegKey parent, const char16_t* path, std::uint32_t access) {
    Close();
    return registry_.OpenKey(parent, path, access, &key_);
}

RegResult RunKey::Set(const char16_t* name, std::uint32_t value) {
    return registry_.SetValue(key_, name, reg::kTypeDword,
                              reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
}

RegResult RunKey::SetString(const char16_t* name, std::u16string_view text) {
    const std::u16string stored(text);
    // The size is in bytes and includes the ending zero: "Migrate" has 7 characters, so (7 + 1) *
    // 2 = 16. The copy above supplies that zero, which a string_view does not promise.
    return registry_.SetValue(key_, name, reg::kTypeSz,
                              reinterpret_cast<const std::uint8_t*>(stored.c_str()),
                              static_cast<std::uint32_t>((stored.size() + 1) * 2));
}

void RunKey::Close() {
    if (key_ != nullptr) {
        registry_.CloseKey(key_);
        key_ = nullptr;
    }
}

void CopyTree(IRegistry& registry, RegKey from, RegKey to) {
    char16_t name[256];
    std::uint8_t data[4096];
    for (std::uint32_t index = 0;; ++index) {
        // The sizes are set anew on each turn because the call replaces them with what it found.
        // Names must fit 256 characters with their end and data 4096 bytes, as any result but
        // success ends the loop.
        std::uint32_t length = 256;
        std::uint32_t type = 0;
        std::uint32_t size = sizeof data;
        if (registry.EnumValue(from, index, name, &length, &type, data, &size) != reg::kSuccess) {
            break;
        }
        registry.SetValue(to, name, type, data, size);
    }
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = 256;
        if (registry.EnumKey(from, index, name, &length) != reg::kSuccess) {
            break;
        }
        RunKey source(registry);
        RunKey copy(registry);
        if (source.Open(from, name, reg::kKeyRead) == reg::kSuccess &&
            copy.Create(to, name) == reg::kSuccess) {
            CopyTree(registry, source.Get(), copy.Get());
        }
    }
}

RegResult DeleteTree(IRegistry& registry, RegKey parent, const char16_t* name) {
    {
        // The inner scope closes this handle before the key itself is deleted below.
        RunKey key(registry);
        if (const RegResult opened = key.Open(parent, name); opened != reg::kSuccess) {
            return opened;
        }
        for (;;) {
            char16_t subkey[256];
            std::uint32_t length = 256;
            // Index 0 on each turn, since deleting the first subkey moves the next one into its
            // place.
            if (registry.EnumKey(key.Get(), 0, subkey, &length) != reg::kSuccess) {
                break;
            }
            // Returning here also keeps the loop finite: a subkey that cannot be deleted would be
            // found at index 0 again and again.
            if (const RegResult deleted = DeleteTree(registry, key.Get(), subkey);
                deleted != reg::kSuccess) {
                return deleted;
            }
        }
    }
    return registry.DeleteKey(parent, name, 0);
}

}  // namespace yx::test
