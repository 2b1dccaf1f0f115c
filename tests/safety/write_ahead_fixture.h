#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forwarding_registry.h"
#include "platform/registry.h"
#include "safety/journal_sink.h"
#include "safety/key_entries.h"

namespace yx::test {

// Stops a run at one point: the first `at` events (entries appended, commits, changes reaching
// the registry) happen, and none after, as if the process were killed there.
class KillSwitch {
  public:
    void At(std::uint64_t at) { at_ = at; }
    // Counts one event; whether it happens.
    bool Lets() { return events_++ < at_; }
    std::uint64_t Events() const { return events_; }

  private:
    std::uint64_t at_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t events_ = 0;
};

// A journal kept in memory: the lines appended, and how many of them the commits made durable.
class MemorySink final : public safety::IJournalSink {
  public:
    explicit MemorySink(KillSwitch* kill = nullptr) : kill_(kill) {}

    // Refuses the n-th append or commit (counted from 1) and every one after it.
    void FailAppendsFrom(std::uint64_t n) { failAppendsFrom_ = n; }
    void FailCommitsFrom(std::uint64_t n) { failCommitsFrom_ = n; }

    bool Append(std::string_view line) override;
    bool Commit() override;

    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines the last commit that succeeded made durable.
    std::vector<std::string> Durable() const {
        return {lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(durable_)};
    }
    // The commits that succeeded.
    std::uint64_t Commits() const { return commits_; }

  private:
    KillSwitch* kill_;
    std::vector<std::string> lines_;
    std::size_t durable_ = 0;
    std::uint64_t appends_ = 0;
    std::uint64_t commitCalls_ = 0;
    std::uint64_t commits_ = 0;
    std::uint64_t failAppendsFrom_ = 0;
    std::uint64_t failCommitsFrom_ = 0;
};

// Passes every call on; each change (a value set or deleted, a key created or deleted) is an
// event of the kill switch, refused with ERROR_WRITE_FAULT once the switch lets none happen.
class KillableRegistry final : public ForwardingRegistry {
  public:
    KillableRegistry(IRegistry& inner, KillSwitch& kill) : ForwardingRegistry(inner), kill_(kill) {}

    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

  private:
    KillSwitch& kill_;
};

// The entries read back as an undo reads them; the test fails at any line refused.
safety::KeyEntries ReadEntries(const std::vector<std::string>& lines);

// Puts back the keys the entries name (as they are now, for a run stopped on its way): the
// registry as it was before the run, when the entries are right.
void RestoreFromEntries(IRegistry& registry, const safety::KeyEntries& entries);

// One key opened or made as a run does, closed on every way out. Its calls report nothing:
// a run whose changes are refused goes on as far as it can.
class RunKey {
  public:
    explicit RunKey(IRegistry& registry) : registry_(registry) {}
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;
    ~RunKey() { Close(); }

    RegResult Create(RegKey parent, const char16_t* path);
    RegResult Open(RegKey parent, const char16_t* path, std::uint32_t access = reg::kKeyReadWrite);
    RegResult Set(const char16_t* name, std::uint32_t value);
    RegResult SetString(const char16_t* name, std::u16string_view text);
    RegResult Delete(const char16_t* name) { return registry_.DeleteValue(key_, name); }
    RegKey Get() const { return key_; }
    void Close();

  private:
    IRegistry& registry_;
    RegKey key_ = nullptr;
};

// The engine's copy: a key's values, then each subkey opened from its parent and made below
// the copy's, through handles alone.
void CopyTree(IRegistry& registry, RegKey from, RegKey to);
// The engine's delete of a tree: the first subkey again and again, then the key.
RegResult DeleteTree(IRegistry& registry, RegKey parent, const char16_t* name);

}  // namespace yx::test
