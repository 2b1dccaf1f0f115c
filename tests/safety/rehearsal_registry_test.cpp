// The rehearsal over keys that exist below it: it answers as the registry below would after
// the same calls, reads each key once and only the keys reached, and passes nothing on.
#include "safety/rehearsal_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/forwarding_registry.h"
#include "platform/memory/memory_registry.h"
#include "tests/safety/write_watch.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

using test::DumpRegistryText;
using test::LoadRegistryText;

using safety::RehearsalRegistry;

//   HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles   @, b, D, Big
//       Default                                      d
//           Deep\Deeper                              x
//       Leaf
//       zeta
//   HKLM\Software\Tarnwick\ORVIK 2010 Eng            Location
constexpr char kBelow[] = R"(
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@ = REG_SZ "Default"
"b" = REG_SZ "two"
"D" = REG_DWORD 0x00000004
"Big" = REG_BINARY fill 3000 ab
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Default]
"d" = REG_SZ "the user's own"
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Default\Deep\Deeper]
"x" = REG_SZ "deep"
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Leaf]
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles\zeta]
[HKLM\Software\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "C:\ORVIK 2010"
)";

// The same path as the first key in kBelow, in the letter case it has there, so a test that spells
// it differently is testing the lookup and not the fixture.
constexpr char16_t kProfiles[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

// A snapshot of both Software trees as one string, for comparing whole registries with ==. Given a
// rehearsal, it walks the tree through it and so makes it read those keys; take KeysRead() before
// calling this, not after.
std::string Everything(IRegistry& registry) {
    return DumpRegistryText(registry, CurrentUserHive(), u"Software") +
           DumpRegistryText(registry, LocalMachineHive(), u"Software");
}

// Writes down, call by call, what a registry answers: codes, dispositions, sizes, names.
class Transcript {
  public:
    // Keeps a reference, so the registry must outlive the transcript: the destructor still calls
    // it.
    explicit Transcript(IRegistry& registry) : r_(registry) {}
    // Closes the handles the run left open, without noting it. Rehearse relies on this for most of
    // its handles, and the later check that OpenHandleCount() is 0 depends on it.
    ~Transcript() {
        for (RegKey key : open_) {
            r_.CloseKey(key);
        }
    }

    // Gives null when the open fails, and the code is in the transcript either way. The default
    // access is read only, so writes through such a handle show how a registry answers a call
    // without write access.
    RegKey Open(RegKey parent, const char16_t* path, std::uint32_t access = reg::kKeyRead) {
        RegKey key = nullptr;
        const RegResult code = r_.OpenKey(parent, path, access, &key);
        Note("open " + Text(path), code);
        return Keep(code, key);
    }
    // The disposition starts at 0, so a call that leaves it unset shows as 0 in the line instead
    // of as a random number.
    RegKey Create(RegKey parent, const char16_t* path) {
        RegKey key = nullptr;
        std::uint32_t disposition = 0;
        const RegResult code =
            r_.CreateKey(parent, path, 0, reg::kKeyReadWrite, &key, &disposition);
        Note("create " + Text(path) + " disposition " + std::to_string(disposition), code);
        return Keep(code, key);
    }
    // The bytes are stored as REG_BINARY with no terminator, so the size a later Query notes is
    // the length of the text: "changed" gives 7.
    void Set(RegKey key, const char16_t* name, const std::string& text) {
        Note("set " + Text(name), r_.SetValue(key, name, reg::kTypeBinary,
                                              reinterpret_cast<const std::uint8_t*>(text.data()),
                                              static_cast<std::uint32_t>(text.size())));
    }
    // Type 99 and the 0xCC filling are set beforehand so that an output the call leaves alone
    // shows in the line. The two spare bytes keep the buffer pointer non-null at capacity 0, so a
    // null buffer is passed only when withBuffer is false.
    void Query(RegKey key, const char16_t* name, std::uint32_t capacity, bool withBuffer = true) {
        std::vector<std::uint8_t> data(capacity + 2, 0xCC);
        std::uint32_t size = capacity;
        std::uint32_t type = 99;
        const RegResult code =
            r_.QueryValue(key, name, &type, withBuffer ? data.data() : nullptr, &size);
        // At most 8 bytes are noted, and never more than the capacity. For "Big" with capacity 10,
        // a reported size of 3000 still gives min(3000, 10, 8) = 8 bytes, so the count stays
        // inside the buffer when the value does not fit.
        Note("query " + Text(name) + " type " + std::to_string(type) + " size " +
                 std::to_string(size) + " bytes " +
                 std::string(data.begin(), data.begin() + std::min({size, capacity, 8u})),
             code);
    }
    void DeleteValue(RegKey key, const char16_t* name) {
        Note("delete value " + Text(name), r_.DeleteValue(key, name));
    }
    void DeleteKey(RegKey key, const char16_t* path) {
        Note("delete key " + Text(path), r_.DeleteKey(key, path, 0));
    }
    // Every subkey and value name by index, with the codes that end each list.
    void List(RegKey key) {
        // Each list runs until a call gives something other than success, and that code is written
        // in parentheses. A list that ends for the wrong reason therefore differs from one that
        // simply ran out, even if the names agree.
        std::string names = "keys";
        RegResult code = reg::kSuccess;
        for (std::uint32_t index = 0; code == reg::kSuccess; ++index) {
            char16_t name[64];
            std::uint32_t length = 64;
            // The length goes in as the room in the buffer and comes back as the length of the
            // name, so it must be set to 64 again on each turn.
            code = r_.EnumKey(key, index, name, &length);
            names += " " + (code == reg::kSuccess ? Utf16ToUtf8({name, length})
                                                  : "(" + std::to_string(code) + ")");
        }
        names += " values";
        code = reg::kSuccess;
        for (std::uint32_t index = 0; code == reg::kSuccess; ++index) {
            char16_t name[64];
            std::uint32_t length = 64;
            std::uint32_t size = 0;
            // No data buffer is given: only the size is asked for, and it is noted after the name
            // as name:size.
            code = r_.EnumValue(key, index, name, &length, nullptr, nullptr, &size);
            names += " " + (code == reg::kSuccess
                                ? Utf16ToUtf8({name, length}) + ":" + std::to_string(size)
                                : "(" + std::to_string(code) + ")");
        }
        lines_ += names + "\n";
    }
    // The handle leaves open_ whatever the code was, so the destructor does not close it a second
    // time. Closing it again by hand is still noted, with the code that gives.
    void Close(RegKey key) {
        Note("close", r_.CloseKey(key));
        std::erase(open_, key);
    }

    const std::string& Lines() const { return lines_; }

  private:
    static std::string Text(const char16_t* text) {
        return text == nullptr ? "(null)" : "\"" + Utf16ToUtf8(text) + "\"";
    }
    void Note(const std::string& what, RegResult code) {
        lines_ += what + " -> " + std::to_string(code) + "\n";
    }
    // Only handles from successful calls are kept for closing. A failed call gives null, whatever
    // the registry wrote to the handle.
    RegKey Keep(RegResult code, RegKey key) {
        if (code != reg::kSuccess) {
            return nullptr;
        }
        open_.push_back(key);
        return key;
    }

    IRegistry& r_;
    // Handles still to be closed by the destructor.
    std::vector<RegKey> open_;
    std::string lines_;
};

// One run of calls over the keys of kBelow: reads of keys never read before, writes over
// them, keys made and deleted among them, in every letter case.
std::string Rehearse(IRegistry& registry) {
    // The transcript must be fed the same calls in the same order for both registries, since the
    // two texts are compared as a whole. Codes are not checked here: the plain copy's answers are
    // the expectation.
    Transcript t(registry);
    RegKey profiles = t.Open(CurrentUserHive(), u"SOFTWARE\\tarnwick\\orvik 2010 eng\\PROFILES");
    t.List(profiles);
    // With no buffer and capacity 0 this asks for the size alone; the next call offers 10 bytes
    // for the 3000 of the value. They are the two ways a caller learns how much room it needs.
    t.Query(profiles, u"big", 0, /*withBuffer=*/false);
    t.Query(profiles, u"Big", 10);
    t.Query(profiles, u"b", 10);
    t.Query(profiles, u"Missing", 0, /*withBuffer=*/false);
    t.Query(profiles, u"Missing", 10);
    // A null name means the key's default value, written @ in kBelow.
    t.Query(profiles, nullptr, 64);
    t.Set(profiles, u"b", "refused: read only");
    t.DeleteValue(profiles, u"b");

    // A second handle to the same key, now with write access. What is written through this one is
    // read back through profiles below, so both must see one shared key and not a copy each.
    RegKey writable = t.Open(CurrentUserHive(), kProfiles, reg::kKeyReadWrite);
    t.DeleteKey(writable, u"Default\\Deep");  // neither read yet: Deeper is below
    // Opened now and held while the key is deleted further down, to see what a handle to a deleted
    // key answers.
    RegKey leaf = t.Open(writable, u"leaf");
    t.Set(writable, u"B", "changed");
    t.Set(writable, u"Added", "new");
    t.Query(profiles, u"b", 16);
    // Value names ignore case, so "d" already removes "D"; the two deletes after it ask for a
    // value that is gone. The "d" in the Default subkey is another value and stays.
    t.DeleteValue(writable, u"d");
    t.DeleteValue(writable, u"D");
    t.DeleteValue(writable, u"D");
    // The empty name means the default value too, as null does in the query above.
    t.DeleteValue(writable, u"");
    t.List(profiles);

    // Default exists, so this opens it and the disposition has to say so; the list and the query
    // after it read what the key holds below.
    RegKey existing = t.Create(writable, u"DEFAULT");
    t.List(existing);
    // "the user's own" is 14 characters, 28 bytes in UTF-16 or 30 with a terminator, so 32 bytes
    // are enough for the whole value.
    t.Query(existing, u"D", 32);
    // Makes two keys in one call, New and Newer, under a Deep that exists below. The calls after
    // it mix new names with existing ones so that the next list shows where they fall in the
    // order.
    t.Create(writable, u"default\\deep\\New\\Newer");
    t.Create(CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Made");
    t.Create(writable, u"zeta");
    t.Create(writable, u"ZETA2");
    t.List(writable);

    // Default and Deep are first tried while they still have subkeys, which the platform refuses.
    // Then the branch is taken from the bottom up: Deeper, Newer, New, and then Deep, whose second
    // delete finds nothing. Default is not tried again, so it remains and existing stays usable.
    t.DeleteKey(writable, u"Default");
    t.DeleteKey(writable, u"Default\\Deep");
    t.DeleteKey(writable, u"Default\\Deep\\Deeper");
    t.DeleteKey(writable, u"Default\\Deep\\New\\Newer");
    t.DeleteKey(writable, u"Default\\Deep\\New");
    t.DeleteKey(writable, u"Default\\Deep");
    t.DeleteKey(writable, u"Default\\Deep");
    t.DeleteKey(writable, u"Missing\\Deeper");
    // The key goes while leaf is still open on it; the list and query that follow go through that
    // handle.
    t.DeleteKey(writable, u"LEAF");
    t.List(leaf);
    t.Query(leaf, u"x", 8);
    t.Set(existing, u"still", "there");
    t.List(existing);
    // Makes the name anew while leaf still holds the deleted key. The list after it opens the new
    // key by name, so it would show anything carried over from the old one.
    t.Create(writable, u"Leaf");
    t.List(t.Open(writable, u"Leaf"));
    t.Close(leaf);
    // The same handle a second time, to note the code for a handle that is already closed.
    t.Close(leaf);

    // Paths with a leading, a doubled trailing and no separator at all: the rehearsal must parse
    // them to the same codes as the plain registry.
    t.Open(writable, u"\\Default");
    t.Open(writable, u"Default\\\\");
    t.Open(writable, u"");
    t.List(writable);

    RegKey machine = t.Open(LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng");
    t.Query(machine, u"location", 64);
    // The handle of Made goes straight into Set and is closed by the destructor. The list after it
    // opens the parent afresh and must show the new key.
    t.Set(t.Create(LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Made"), u"m", "m");
    t.List(t.Open(LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng"));
    // The text is copied out before t is destroyed, so the closes in its destructor are not part
    // of it.
    return t.Lines();
}

// A rehearsal over one registry loaded with kBelow, against a plain copy of it.
class RehearsalRegistryTest : public ::testing::Test {
  protected:
    // before_ is taken from below_ directly and not through watch_, after loading, so it is the
    // state that must still be there when a test ends.
    RehearsalRegistryTest() {
        LoadRegistryText(*below_, kBelow);
        LoadRegistryText(*copy_, kBelow);
        before_ = Everything(*below_);
    }

    std::unique_ptr<IRegistry> below_ = test::CreateRegistryUnderTest();
    std::unique_ptr<IRegistry> copy_ = test::CreateRegistryUnderTest();
    // Must stay declared after below_: it is built on *below_, and members are initialised in the
    // order of declaration.
    test::WriteWatch watch_{*below_};
    std::string before_;
};

TEST_F(RehearsalRegistryTest, AnswersAsTheRegistryBelowWouldAfterTheSameCalls) {
    RehearsalRegistry rehearsal(watch_);
    const std::string expected = Rehearse(*copy_);
    EXPECT_EQ(Rehearse(rehearsal), expected);
    // The answers may agree while the keys left behind differ, so the end state is compared too.
    // This also reads the keys the run never reached.
    EXPECT_EQ(Everything(rehearsal), Everything(*copy_));
    EXPECT_EQ(rehearsal.OpenHandleCount(), 0u);

    EXPECT_EQ(watch_.Writes(), 0u);
    EXPECT_EQ(Everything(*below_), before_);
}

TEST_F(RehearsalRegistryTest, ReadsEachKeyOnceAndOnlyTheKeysReached) {
    RehearsalRegistry rehearsal(watch_);
    RegKey key = nullptr;
    ASSERT_EQ(rehearsal.OpenKey(CurrentUserHive(), kProfiles, reg::kKeyRead, &key), reg::kSuccess);
    // The hive, Software, Tarnwick, the release and Profiles; not Profiles' own subkeys.
    EXPECT_EQ(rehearsal.KeysRead(), 5u);
    rehearsal.CloseKey(key);
    ASSERT_EQ(rehearsal.OpenKey(CurrentUserHive(), u"software\\TARNWICK\\ORVIK 2010 Eng\\profiles",
                                reg::kKeyRead, &key),
              reg::kSuccess);
    rehearsal.CloseKey(key);
    EXPECT_EQ(rehearsal.KeysRead(), 5u) << "a key read once is served from memory";
    // Software has been read, so the rehearsal already knows it has no subkey Missing. The count
    // stays at 5 because the answer needs no further key from below.
    EXPECT_EQ(
        rehearsal.OpenKey(CurrentUserHive(), u"Software\\Missing\\Deeper", reg::kKeyRead, &key),
        reg::kFileNotFound);
    EXPECT_EQ(rehearsal.KeysRead(), 5u);
}

// A key whose reading fails at any call below gives that call's code, keeps nothing half read,
// and reads whole the next time.
TEST_F(RehearsalRegistryTest, AReadThatFailsBelowKeepsNothingOfTheKey) {
    test::FaultInjectingRegistry faulty(watch_);
    const std::string whole = Everything(*below_);
    // Each turn fails one call later than the turn before. The loop has no bound of its own: it
    // ends at the first number beyond the calls the open makes, where the fault does not occur.
    for (std::uint64_t call = 1;; ++call) {
        SCOPED_TRACE("failing call " + std::to_string(call));
        // A new rehearsal on each turn, since one that had already read the keys would make no
        // calls below for the fault to hit.
        RehearsalRegistry rehearsal(faulty);
        faulty.ResetCounts();
        faulty.FailCall(call, reg::kRegistryCorrupt);
        RegKey key = nullptr;
        const RegResult code = rehearsal.OpenKey(CurrentUserHive(), kProfiles, reg::kKeyRead, &key);
        if (code == reg::kSuccess) {
            rehearsal.CloseKey(key);
        }
        // Taken before the fault is switched off, and apart from code: a fault in a close can
        // occur while the open still succeeds, and the loop must then go on to the next call.
        const bool failed = faulty.Failed();
        faulty.FailCall(0);
        if (code != reg::kSuccess) {
            EXPECT_EQ(code, reg::kRegistryCorrupt);  // a close below that fails loses nothing
        }
        // Read through the same rehearsal with the fault off. A key kept half read would be served
        // from memory here, with values or subkeys absent from the text.
        EXPECT_EQ(Everything(rehearsal), whole);
        EXPECT_EQ(faulty.OpenHandles(), 0u) << "a key below was left open";
        if (!failed) {
            break;
        }
    }
}

// The machine hive as a 64-bit system shows it: a read in the 32-bit view finds Software's
// keys below Software\Wow6432Node. Notes the access of every open.
class TwoViews final : public ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;

    // Only opens made straight from the machine hive are redirected; a path relative to another
    // handle passes unchanged. In the 32-bit view Software\Tarnwick becomes
    // Software\Wow6432Node\Tarnwick. The test of the ninth character keeps a name that merely
    // begins with Software out of this.
    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        accesses.push_back(access);
        std::u16string path = subKey == nullptr ? u"" : subKey;
        if (parent == LocalMachineHive() && (access & reg::kViewMask) == reg::kWow64View32 &&
            EqualsIgnoreCase(std::u16string_view(path).substr(0, 8), u"Software") &&
            (path.size() == 8 || path[8] == u'\\')) {
            path.insert(8, u"\\Wow6432Node");
        }
        return ForwardingRegistry::OpenKey(parent, path.c_str(), access, result);
    }

    std::vector<std::uint32_t> accesses;
};

TEST(RehearsalViewsTest, KeepsTheMachineHivesViewsApartAndNamesThemBelow) {
    MemoryRegistry store;
    LoadRegistryText(store, R"(
[HKLM\Software\Tarnwick]
"v" = REG_SZ "64"
[HKLM\Software\Wow6432Node\Tarnwick]
"v" = REG_SZ "32"
[HKCU\Software\Tarnwick]
"v" = REG_SZ "user"
)");
    const std::string before = Everything(store);
    TwoViews below(store);
    RehearsalRegistry rehearsal(below);
    // Opens, reads and closes in one go, and tells a missing key from a missing value by the text
    // returned.
    const auto read = [&](RegKey hive, const char16_t* path, std::uint32_t view,
                          const char16_t* name = u"v") -> std::string {
        RegKey key = nullptr;
        if (rehearsal.OpenKey(hive, path, reg::kKeyRead | view, &key) != reg::kSuccess) {
            return "(no key)";
        }
        char16_t text[16] = {};
        // Two bytes of the zeroed buffer are held back, so the text ends in a null even if the
        // value fills all the room offered.
        std::uint32_t size = sizeof text - 2;
        const RegResult code =
            rehearsal.QueryValue(key, name, nullptr, reinterpret_cast<std::uint8_t*>(text), &size);
        rehearsal.CloseKey(key);
        return code == reg::kSuccess ? Utf16ToUtf8(text) : "(no value)";
    };
    // The view expected when a call names none: that of the process, taken from the pointer size
    // of the test's own build.
    const std::string own = sizeof(void*) == 8 ? "64" : "32";

    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick", reg::kWow64View32), "32");
    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick", reg::kWow64View64), "64");
    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick", 0), own);

    // Written in one view, seen in that view alone.
    RegKey key = nullptr;
    ASSERT_EQ(rehearsal.CreateKey(LocalMachineHive(), u"Software\\Tarnwick\\Made", 0,
                                  reg::kKeyReadWrite | reg::kWow64View32, &key, nullptr),
              reg::kSuccess);
    // The letter w and a terminator as little-endian UTF-16, 4 bytes.
    const std::uint8_t text[] = {'w', 0, 0, 0};
    EXPECT_EQ(rehearsal.SetValue(key, u"v", reg::kTypeSz, text, sizeof text), reg::kSuccess);
    RegKey child = nullptr;
    // No view is named here; the child has to take it from key, which was made in the 32-bit view.
    ASSERT_EQ(rehearsal.CreateKey(key, u"Child", 0, reg::kKeyReadWrite, &child, nullptr),
              reg::kSuccess);
    rehearsal.CloseKey(child);
    rehearsal.CloseKey(key);
    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick\\Made", reg::kWow64View32), "w");
    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick\\Made", reg::kWow64View64), "(no key)");
    // Child exists but was given no value, so "(no value)" proves that the key was found; in the
    // wrong view the answer would be "(no key)".
    EXPECT_EQ(read(LocalMachineHive(), u"Software\\Tarnwick\\Made\\Child", reg::kWow64View32),
              "(no value)")
        << "a handle keeps its view for the keys opened from it";

    // The current user's keys are the same in both views.
    ASSERT_EQ(rehearsal.OpenKey(CurrentUserHive(), u"Software\\Tarnwick",
                                reg::kKeyReadWrite | reg::kWow64View32, &key),
              reg::kSuccess);
    EXPECT_EQ(rehearsal.SetValue(key, u"u", reg::kTypeSz, text, sizeof text), reg::kSuccess);
    rehearsal.CloseKey(key);
    EXPECT_EQ(read(CurrentUserHive(), u"Software\\Tarnwick", reg::kWow64View64, u"u"), "w");
    EXPECT_EQ(read(CurrentUserHive(), u"Software\\Tarnwick", 0, u"v"), "user");

    // The delete must follow the view as well: Made and Child exist in the 32-bit view alone, so
    // the first call finds nothing and the second removes Child.
    EXPECT_EQ(rehearsal.DeleteKey(LocalMachineHive(), u"Software\\Tarnwick\\Made\\Child",
                                  reg::kWow64View64),
              reg::kFileNotFound);
    EXPECT_EQ(rehearsal.DeleteKey(LocalMachineHive(), u"Software\\Tarnwick\\Made\\Child",
                                  reg::kWow64View32),
              reg::kSuccess);

    // This includes the reads caused by calls that named no view. Leaving the view out below would
    // let the registry there choose one, and the two views could then be mixed up.
    for (std::uint32_t access : below.accesses) {
        EXPECT_NE(access & reg::kViewMask, 0u) << "every read below names its view";
        EXPECT_EQ(access & ~(reg::kKeyRead | reg::kViewMask), 0u) << "and only reads";
    }
    EXPECT_EQ(Everything(store), before);
    EXPECT_EQ(store.OpenHandleCount(), 0u);
}

// Ten keys copied by a run, in a registry of those ten keys and in one of ten thousand: the
// rehearsal reads the same keys from both.
TEST(RehearsalMemoryTest, ReadsTheKeysARunTouchesNotTheRegistry) {
    // Builds a registry with ten source keys and the given number of others, copies the ten
    // through a rehearsal and gives the number of keys it read.
    const auto keysRead = [](std::size_t others) {
        auto below = test::CreateRegistryUnderTest();
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "[HKCU\\Software\\Source\\Key" + std::to_string(i) + "]\n\"v\" = REG_DWORD " +
                    std::to_string(i) + "\n";
        }
        // A hundred keys to a vendor: 9990 others make Vendor0 to Vendor98 in full and Vendor99
        // with 90 keys.
        for (std::size_t i = 0; i < others; ++i) {
            text += "[HKCU\\Software\\Others\\Vendor" + std::to_string(i / 100) + "\\Key" +
                    std::to_string(i % 100) + "]\n\"o\" = REG_DWORD 1\n";
        }
        LoadRegistryText(*below, text);
        test::WriteWatch watch(*below);
        RehearsalRegistry rehearsal(watch);
        for (int i = 0; i < 10; ++i) {
            const std::u16string name = u"Key" + Utf8ToUtf16(std::to_string(i));
            RegKey from = nullptr;
            RegKey to = nullptr;
            EXPECT_EQ(rehearsal.OpenKey(CurrentUserHive(), (u"Software\\Source\\" + name).c_str(),
                                        reg::kKeyRead, &from),
                      reg::kSuccess);
            // Copy does not exist below. That is known once Software is read, so the new keys add
            // nothing to the count.
            EXPECT_EQ(rehearsal.CreateKey(CurrentUserHive(), (u"Software\\Copy\\" + name).c_str(),
                                          0, reg::kKeyReadWrite, &to, nullptr),
                      reg::kSuccess);
            std::uint8_t data[4] = {};
            std::uint32_t size = sizeof data;
            std::uint32_t type = 0;
            EXPECT_EQ(rehearsal.QueryValue(from, u"v", &type, data, &size), reg::kSuccess);
            EXPECT_EQ(rehearsal.SetValue(to, u"v", type, data, size), reg::kSuccess);
            rehearsal.CloseKey(from);
            rehearsal.CloseKey(to);
        }
        EXPECT_EQ(watch.Writes(), 0u);
        return rehearsal.KeysRead();
    };
    const std::size_t small = keysRead(0);
    // 1 + 1 + 1 + 10 = 13. The ten keys made under Copy are not in it.
    EXPECT_EQ(small, 13u) << "the hive, Software, Source and its ten keys";
    // 9990 others and the ten sources make the ten thousand. An equal count shows that the Others
    // branch, a subkey of Software like Source, is not read.
    EXPECT_EQ(keysRead(9990), small);
}

}  // namespace
}  // namespace yx
