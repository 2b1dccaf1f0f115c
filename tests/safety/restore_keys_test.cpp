// The journal and the undo's restore together, over the registry interface alone: whatever a
// run changes through the journal, the restore of what the journal kept gives the keys back
// exactly, with their values' old spelling.
#include "safety/restore_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "safety/registry_journal.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

// One default value, a string, a number and a run of bytes, so a restore that loses a value's type
// or its data shows up in the dump. Solo and Leaf hold one value each, which lets a case empty a
// key with a single delete.
constexpr char kProfile[] = R"(
[HKCU\Software\Maker\Profile]
@ = REG_SZ "Default"
"Name" = REG_SZ "Old name"
"Shape" = REG_DWORD 0x00000002
[HKCU\Software\Maker\Profile\Solo]
"Only" = REG_BINARY 01 02
[HKCU\Software\Maker\Profile\Leaf]
"x" = REG_DWORD 0x00000007
)";

// One key of the fixture, opened for writing through the journal, closed on every way out.
class Writable {
  public:
    // CreateKey opens a key that is there and makes a missing one along with the keys above it, so
    // this helper serves both the cases that change a key and those that make one. The check is an
    // EXPECT because an ASSERT returns from its function, which a constructor does not allow.
    Writable(IRegistry& registry, const char16_t* path) : registry_(registry) {
        EXPECT_EQ(registry_.CreateKey(CurrentUserHive(), path, reg::kOptionNonVolatile,
                                      reg::kKeyReadWrite, &key_, nullptr),
                  reg::kSuccess);
    }
    // The object owns key_; a copy would close the same handle a second time.
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;
    ~Writable() { registry_.CloseKey(key_); }

    void Set(const char16_t* name, std::uint32_t value) {
        EXPECT_EQ(registry_.SetValue(key_, name, reg::kTypeDword,
                                     reinterpret_cast<const std::uint8_t*>(&value), sizeof value),
                  reg::kSuccess);
    }
    void Delete(const char16_t* name) {
        EXPECT_EQ(registry_.DeleteValue(key_, name), reg::kSuccess);
    }

  private:
    IRegistry& registry_;
    RegKey key_ = nullptr;
};

// Joins two sources: the state before the run comes from the journal, while whether the key exists
// now is read from the registry at the moment of the call. It therefore has to run after the
// changes and before the restore.
std::vector<safety::KeptKey> KeptFrom(const safety::RegistryJournal& journal, IRegistry& registry) {
    std::vector<safety::KeptKey> kept;
    for (const safety::TouchedKey& touched : journal.Touched()) {
        kept.push_back({touched.hive, touched.path, touched.before,
                        safety::ReadKeyState(registry, touched.hive, touched.path).exists, ""});
    }
    return kept;
}

// The pointers refer to the elements of `kept`, so that vector must outlive them and must not grow
// meanwhile. The tests hold it in a const local until RestoreKeys has returned.
std::vector<const safety::KeptKey*> Pointers(const std::vector<safety::KeptKey>& kept) {
    std::vector<const safety::KeptKey*> pointers;
    for (const safety::KeptKey& key : kept) {
        pointers.push_back(&key);
    }
    return pointers;
}

// Each case starts from a registry of its own, makes its change through the journal, and restores
// straight on the registry below. The dumps before and after are compared as text, so a key or
// value that comes back in other letter case fails too.
TEST(RestoreKeysTest, PutsBackWhateverARunChangedThroughTheJournal) {
    struct Case {
        const char* what;
        std::function<void(IRegistry& run)> change;
    };
    const std::vector<Case> cases = {
        {"values set anew and over old ones",
         [](IRegistry& run) {
             Writable key(run, u"Software\\Maker\\Profile");
             key.Set(u"Added", 1);
             // Value names ignore letter case, so this overwrites the fixture's Shape, 2 becoming
             // 3, and adds no second value.
             key.Set(u"shape", 3);
         }},
        {"a value deleted, the only change of its key",
         [](IRegistry& run) { Writable(run, u"Software\\Maker\\Profile\\Solo").Delete(u"Only"); }},
        {"the default value deleted",
         [](IRegistry& run) { Writable(run, u"Software\\Maker\\Profile").Delete(nullptr); }},
        {"a value deleted and set again in other letter case",
         [](IRegistry& run) {
             Writable key(run, u"Software\\Maker\\Profile");
             // Deleting first makes the next line create the value anew, with the new spelling and
             // a number instead of a string. The restore has to bring back the name, the type and
             // the text.
             key.Delete(u"Name");
             key.Set(u"NAME", 4);
         }},
        {"keys made with the missing ones above them",
         [](IRegistry& run) {
             // The call makes New as well as Deeper, and both have to be gone after the restore.
             // The temporary closes its handle at the end of the statement.
             Writable(run, u"Software\\Maker\\Profile\\New\\Deeper").Set(u"v", 5);
         }},
        {"a key's values deleted, then the key",
         [](IRegistry& run) {
             // By the time the key is deleted its value x is already gone, so a state read at that
             // point would be empty. The undo needs the one from before the first change, with x =
             // 7.
             Writable(run, u"Software\\Maker\\Profile\\Leaf").Delete(u"x");
             EXPECT_EQ(run.DeleteKey(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf", 0),
                       reg::kSuccess);
         }},
        {"a key deleted and made again in other letter case",
         [](IRegistry& run) {
             EXPECT_EQ(run.DeleteKey(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf", 0),
                       reg::kSuccess);
             Writable(run, u"Software\\Maker\\Profile\\LEAF").Set(u"x", 8);
         }},
        {"a key with the keys below it deleted and made again in other letter case",
         [](IRegistry& run) {
             // The subkeys come first because the registry does not delete a key that still has
             // keys below it.
             for (const char16_t* path :
                  {u"Software\\Maker\\Profile\\Solo", u"Software\\Maker\\Profile\\Leaf",
                   u"Software\\Maker\\Profile"}) {
                 EXPECT_EQ(run.DeleteKey(CurrentUserHive(), path, 0), reg::kSuccess);
             }
             // Solo comes back as solo below PROFILE, Leaf stays deleted and Other is new, so one
             // restore has to respell keys, make one again and remove one.
             Writable(run, u"Software\\Maker\\PROFILE\\solo").Set(u"Only", 9);
             Writable(run, u"Software\\Maker\\PROFILE\\Other").Set(u"v", 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto registry = test::CreateRegistryUnderTest();
        test::LoadRegistryText(*registry, kProfile);
        const std::string before =
            test::DumpRegistryText(*registry, CurrentUserHive(), u"Software");

        safety::RegistryJournal journal(*registry);
        c.change(journal);
        ASSERT_FALSE(journal.LostTrack());
        // Without this a change that did nothing would pass the comparison at the end with no
        // restore at all.
        ASSERT_NE(test::DumpRegistryText(*registry, CurrentUserHive(), u"Software"), before);

        const auto kept = KeptFrom(journal, *registry);
        std::string error;
        ASSERT_TRUE(safety::RestoreKeys(*registry, Pointers(kept), &error)) << error;
        EXPECT_EQ(test::DumpRegistryText(*registry, CurrentUserHive(), u"Software"), before);
    }
}

// A key below the respelled one that the backup never kept (made after the run) would be lost
// if the key were made again: its values come back, its spelling stays.
TEST(RestoreKeysTest, LeavesTheSpellingWhereAKeyBelowWasNotKept) {
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kProfile);
    safety::RegistryJournal journal(*registry);
    EXPECT_EQ(journal.DeleteKey(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf", 0),
              reg::kSuccess);
    Writable(journal, u"Software\\Maker\\Profile\\LEAF").Set(u"x", 8);
    // Taken before Mine is made, and Mine is then written straight to the registry, so neither the
    // journal nor the kept keys know of it.
    const auto kept = KeptFrom(journal, *registry);
    Writable(*registry, u"Software\\Maker\\Profile\\LEAF\\Mine").Set(u"m", 1);

    std::string error;
    ASSERT_TRUE(safety::RestoreKeys(*registry, Pointers(kept), &error)) << error;
    EXPECT_EQ(test::DumpRegistryText(*registry, CurrentUserHive(), u"Software\\Maker\\Profile"),
              "[HKCU\\Software\\Maker\\Profile]\n"
              "@ = REG_SZ \"Default\"\n"
              "\"Name\" = REG_SZ \"Old name\"\n"
              "\"Shape\" = REG_DWORD 0x00000002\n"
              "[HKCU\\Software\\Maker\\Profile\\LEAF]\n"
              "\"x\" = REG_DWORD 0x00000007\n"
              "[HKCU\\Software\\Maker\\Profile\\LEAF\\Mine]\n"
              "\"m\" = REG_DWORD 0x00000001\n"
              "[HKCU\\Software\\Maker\\Profile\\Solo]\n"
              "\"Only\" = REG_BINARY 01 02\n");
}

TEST(RestoreKeysTest, StopsAtTheFirstCallThatFailsAndNamesItsKey) {
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kProfile);
    safety::RegistryJournal journal(*registry);
    Writable(journal, u"Software\\Maker\\Profile").Set(u"Added", 1);
    const auto kept = KeptFrom(journal, *registry);

    // The parent's subkeys read for the key's spelling (open, two enumerations, close), then
    // the key's create, the enumeration of its first value, then that value's delete.
    test::FaultInjectingRegistry failing(*registry);
    // Calls 1 to 4 read the parent, 5 creates the key, 6 lists its first value and 7 is the delete
    // that fails. If the restore comes to make its calls in another number or order, this figure
    // has to follow.
    failing.FailCall(7);
    std::string error;
    EXPECT_FALSE(safety::RestoreKeys(failing, Pointers(kept), &error));
    EXPECT_EQ(error, "cannot clear HKEY_CURRENT_USER\\Software\\Maker\\Profile");
    // The key was opened by the fifth call, so the way out after a failure has to close it as
    // well.
    EXPECT_EQ(failing.OpenHandles(), 0u);
}

}  // namespace
}  // namespace yx
