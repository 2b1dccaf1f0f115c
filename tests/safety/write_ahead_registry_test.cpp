// The write-ahead registry and the reading of its entries together, over the registry
// interface alone: whatever a run changes through it, and wherever the run is stopped, the
// entries that reached the journal give the registry back exactly.
#include "safety/write_ahead_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/forwarding_registry.h"
#include "safety/key_digest.h"
#include "safety/key_entries.h"
#include "safety/key_places.h"
#include "safety/key_values.h"
#include "safety/manifest_json.h"
#include "tests/safety/write_ahead_fixture.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

using safety::WriteAheadRegistry;
using test::RunKey;

// R1's Mine and R2's Migrate share just the General key. Rebuilding Migrate from Mine therefore
// has to drop Stale and Gone\Deeper, change Color from 3 to 7 and bring in Deep and Menus, so a
// single run needs keys put back, changed and removed by its undo.
constexpr char kReleases[] = R"(
[HKCU\Software\Maker\R1\Profiles]
@ = REG_SZ "Mine"
[HKCU\Software\Maker\R1\Profiles\Mine\General]
"Color" = REG_DWORD 0x00000007
"Name" = REG_SZ "Mine"
[HKCU\Software\Maker\R1\Profiles\Mine\General\Deep]
"x" = REG_BINARY 01 02
[HKCU\Software\Maker\R1\Profiles\Mine\Menus]
"Main" = REG_SZ "acad"
[HKCU\Software\Maker\R2\Profiles]
@ = REG_SZ "Default"
[HKCU\Software\Maker\R2\Profiles\Default\General]
"Color" = REG_DWORD 0x00000001
[HKCU\Software\Maker\R2\Profiles\Migrate\General]
"Color" = REG_DWORD 0x00000003
"Stale" = REG_SZ "old"
[HKCU\Software\Maker\R2\Profiles\Migrate\Gone\Deeper]
"y" = REG_DWORD 0x00000009
[HKCU\Software\Maker\R2\Settings]
@ = REG_SZ "Default"
"Keep" = REG_SZ "yes"
"Drop" = REG_SZ "no"
[HKCU\Software\Maker\R2\Settings\Leaf]
"z" = REG_DWORD 0x00000001
[HKLM\Software\Maker\R2]
"Installed" = REG_DWORD 0x00000001
)";

// MigrationLikeRun covers the first tree before changing it and changes the second without a
// cover, so both ways of noting a key's earlier state are used.
constexpr char16_t kMigrate[] = u"Software\\Maker\\R2\\Profiles\\Migrate";
constexpr char16_t kSettings[] = u"Software\\Maker\\R2\\Settings";

// Takes in both hives below Software, where the tests of this file make their changes. As the dump
// is text, two snapshots are equal only if names, types and data agree, letter case included.
std::string Snapshot(IRegistry& registry) {
    return test::DumpRegistryText(registry, CurrentUserHive(), u"Software") +
           test::DumpRegistryText(registry, LocalMachineHive(), u"Software");
}

// A migration's shape: its profile's tree covered first, then the current profile switched,
// the tree rebuilt from the earlier release's, keys made, changed and deleted outside any
// covered tree, in both hives, and the end recorded. Calls that are refused are passed over.
void MigrationLikeRun(IRegistry& run, WriteAheadRegistry* journal) {
    // When given, `journal` is the same object as `run`. It is null for a run on a plain registry,
    // and for a caller that covers its trees and records the end itself.
    if (journal) {
        journal->CoverSubtree(CurrentUserHive(), kMigrate);
    }
    {
        RunKey profiles(run);
        // The key exists in the fixture, so this opens it. The next line's null name means the
        // default value, which goes from "Default" to "Migrate".
        profiles.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles");
        profiles.SetString(nullptr, u"Migrate");
        test::DeleteTree(run, profiles.Get(), u"Migrate");
        RunKey source(run);
        RunKey destination(run);
        // If a stopped run gets either handle refused, the copy is left out and the run goes on
        // with the parts below.
        if (source.Open(CurrentUserHive(), u"Software\\Maker\\R1\\Profiles\\Mine", reg::kKeyRead) ==
                reg::kSuccess &&
            destination.Create(profiles.Get(), u"Migrate") == reg::kSuccess) {
            test::CopyTree(run, source.Get(), destination.Get());
        }
    }
    {
        RunKey fresh(run);
        // Fresh is missing too, so a single call makes two keys, neither of them in a covered
        // tree.
        fresh.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Fresh\\Deeper");
        fresh.Set(u"v", 1);
        RunKey below(run);
        // Made relative to a handle that the run got from a create, so the key's full path has to
        // be worked out from where that handle was opened.
        below.Create(fresh.Get(), u"Below");
        below.Set(u"w", 2);
    }
    {
        RunKey settings(run);
        settings.Open(CurrentUserHive(), kSettings);
        settings.Delete(u"Drop");
        // Names ignore letter case: this changes the fixture's Keep from "yes" and adds nothing.
        settings.SetString(u"KEEP", u"changed");
        run.DeleteKey(settings.Get(), u"Leaf", 0);
    }
    {
        RunKey installed(run);
        installed.Open(LocalMachineHive(), u"Software\\Maker\\R2");
        installed.Set(u"Migrated", 1);
    }
    if (journal) {
        // Has to be the last step, since the registry refuses changes once the end is recorded.
        journal->RecordKeysAfter();
    }
}

// The same run is made on two registries, one plain and one below the journal. Equal snapshots
// show that journalling did not alter what the run does, and the restore then has to bring the
// second registry back to its text from before.
TEST(WriteAheadRegistryTest, AMigrationThroughItChangesWhatItWouldAndIsPutBackExactly) {
    auto plain = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*plain, kReleases);
    MigrationLikeRun(*plain, nullptr);

    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kReleases);
    const std::string before = Snapshot(*registry);
    test::MemorySink sink;
    WriteAheadRegistry journal(*registry, sink);
    MigrationLikeRun(journal, &journal);
    ASSERT_FALSE(journal.JournalFailed());
    EXPECT_EQ(Snapshot(*registry), Snapshot(*plain));
    // Nothing appended may still wait for a commit once the end is recorded.
    EXPECT_EQ(sink.Durable(), sink.Lines());

    const safety::KeyEntries entries = test::ReadEntries(sink.Lines());
    ASSERT_TRUE(entries.EndRecorded());
    // The profile's keys made anew below the covered tree come back as made by the run.
    bool menusMade = false;
    // Two things are looked for: an end digest on each key, and Menus told as absent before and
    // present after. The fixture's Migrate has no Menus, so it can come only from the copy of R1's
    // profile.
    for (const safety::KeptKey& key : entries.Keys()) {
        EXPECT_FALSE(key.digestAfter.empty()) << Utf16ToUtf8(key.path);
        menusMade =
            menusMade || (EqualsIgnoreCase(key.path, std::u16string(kMigrate) + u"\\Menus") &&
                          !key.before.exists && key.existsAfter);
    }
    EXPECT_TRUE(menusMade);
    // Restores on the registry itself, because the journal takes no changes after the end.
    test::RestoreFromEntries(*registry, entries);
    EXPECT_EQ(Snapshot(*registry), before);
}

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

// The ten cases run twice, once with the covers a case makes itself and once with both hives'
// trees covered beforehand, twenty runs in all. The outcome has to be the same whether a key's
// earlier state was told by an entry of its own or by a cover.
TEST(WriteAheadRegistryTest, PutsBackEachKindOfChangeCoveredOrNot) {
    struct Case {
        const char* what;
        std::function<void(WriteAheadRegistry& run)> change;
    };
    const std::vector<Case> cases = {
        {"values set anew and over old ones",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), u"Software\\Maker\\Profile");
             EXPECT_EQ(key.Set(u"Added", 1), reg::kSuccess);
             // Overwrites the fixture's Shape, as names ignore letter case, so the undo has to
             // return 2 under the old spelling.
             EXPECT_EQ(key.Set(u"shape", 3), reg::kSuccess);
         }},
        {"a value deleted, the only change of its key",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), u"Software\\Maker\\Profile\\Solo");
             EXPECT_EQ(key.Delete(u"Only"), reg::kSuccess);
         }},
        {"the default value deleted and a value in other letter case set again",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), u"Software\\Maker\\Profile");
             EXPECT_EQ(key.Delete(nullptr), reg::kSuccess);
             // The delete makes the following set create the value anew, spelled NAME and typed as
             // a number. Restoring has to undo the spelling as well as the type.
             EXPECT_EQ(key.Delete(u"Name"), reg::kSuccess);
             EXPECT_EQ(key.Set(u"NAME", 4), reg::kSuccess);
         }},
        {"keys made with the missing ones above them, through the hive itself",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             // The path ends in a separator, which must not make the journal name the key
             // differently from Deeper without it. New is missing as well and is made by the same
             // call.
             EXPECT_EQ(key.Create(CurrentUserHive(), u"Software\\Maker\\Profile\\New\\Deeper\\"),
                       reg::kSuccess);
             EXPECT_EQ(key.Set(u"v", 5), reg::kSuccess);
             RunKey below(run);
             EXPECT_EQ(below.Create(key.Get(), u"Below"), reg::kSuccess);
         }},
        {"a key's values deleted, then the key, then made again",
         [](WriteAheadRegistry& run) {
             {
                 // The inner scope closes the handle before the key is deleted.
                 RunKey key(run);
                 key.Open(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf");
                 EXPECT_EQ(key.Delete(u"x"), reg::kSuccess);
             }
             EXPECT_EQ(run.DeleteKey(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf", 0),
                       reg::kSuccess);
             RunKey again(run);
             // Making Sub brings Leaf back, but empty. The undo has to remove Sub and return x = 7
             // to Leaf, not take the second Leaf for the first.
             EXPECT_EQ(again.Create(CurrentUserHive(), u"Software\\Maker\\Profile\\Leaf\\Sub"),
                       reg::kSuccess);
         }},
        {"keys made, then a tree above them covered and changed",
         [](WriteAheadRegistry& run) {
             {
                 RunKey made(run);
                 EXPECT_EQ(made.Create(CurrentUserHive(), u"Software\\Maker\\Profile\\New\\Deeper"),
                           reg::kSuccess);
                 EXPECT_EQ(made.Set(u"v", 5), reg::kSuccess);
             }
             // By now New and Deeper exist, so a state read for the cover shows them as present.
             // Before the run they were absent, and the undo has to go by that.
             EXPECT_TRUE(run.CoverSubtree(CurrentUserHive(), u"Software\\Maker\\Profile"));
             RunKey key(run);
             key.Open(CurrentUserHive(), u"Software\\Maker\\Profile\\New");
             EXPECT_EQ(key.Set(u"w", 6), reg::kSuccess);
         }},
        {"a handle opened before its tree was covered",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), u"Software\\Maker\\Profile\\Solo");
             // The handle was given out before the cover existed, so a change through it has to be
             // matched to the tree by the place of its key.
             EXPECT_TRUE(run.CoverSubtree(CurrentUserHive(), u"Software\\Maker\\Profile"));
             EXPECT_EQ(key.Set(u"Only", 9), reg::kSuccess);
         }},
        {"a covered tree that did not exist, made with the keys above it",
         [](WriteAheadRegistry& run) {
             // Covering a tree that is not there has to succeed. R9 and P lie above the covered
             // root, so the create below makes keys inside and outside the cover at once, and all
             // of them have to be gone after the undo.
             EXPECT_TRUE(run.CoverSubtree(CurrentUserHive(), u"Software\\Maker\\R9\\P\\Migrate"));
             RunKey key(run);
             EXPECT_EQ(key.Create(CurrentUserHive(), u"Software\\Maker\\R9\\P\\Migrate\\General"),
                       reg::kSuccess);
             EXPECT_EQ(key.Set(u"v", 1), reg::kSuccess);
         }},
        {"a whole tree deleted",
         [](WriteAheadRegistry& run) {
             // Deletes from the lowest keys upward, one DeleteKey for each, so the undo has to
             // make Maker and the whole tree below it again.
             EXPECT_EQ(test::DeleteTree(run, CurrentUserHive(), u"Software\\Maker"), reg::kSuccess);
         }},
        {"a key of the machine's",
         [](WriteAheadRegistry& run) {
             RunKey key(run);
             EXPECT_EQ(key.Create(LocalMachineHive(), u"Software\\Maker\\Installed"),
                       reg::kSuccess);
             EXPECT_EQ(key.Set(u"v", 1), reg::kSuccess);
         }},
    };
    for (const bool coveredFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (coveredFirst ? ", all covered first" : ""));
            auto registry = test::CreateRegistryUnderTest();
            test::LoadRegistryText(*registry, kProfile);
            const std::string before = Snapshot(*registry);

            test::MemorySink sink;
            WriteAheadRegistry journal(*registry, sink);
            if (coveredFirst) {
                // An empty path stands for the whole hive. With these two in place, the covers
                // made by some cases fall inside a tree that is covered already and still have to
                // succeed.
                ASSERT_TRUE(journal.CoverSubtree(CurrentUserHive(), u"Software"));
                ASSERT_TRUE(journal.CoverSubtree(LocalMachineHive(), u""));
            }
            c.change(journal);
            ASSERT_TRUE(journal.RecordKeysAfter());
            // Makes sure the case changed something, or the last comparison would hold without any
            // undo.
            ASSERT_NE(Snapshot(*registry), before);

            const safety::KeyEntries entries = test::ReadEntries(sink.Lines());
            ASSERT_TRUE(entries.EndRecorded());
            test::RestoreFromEntries(*registry, entries);
            EXPECT_EQ(Snapshot(*registry), before);
        }
    }
}

// A run is stopped after each of its events in turn: killed (nothing happens after it: no
// entry appended, no commit, no change made), or left to go on with a journal that takes
// nothing more. Whatever of its journal reached the disk then, the lines its commits made
// durable or every line it had written, gives back the registry as it was before the run.
TEST(WriteAheadRegistryTest, StoppedAnywhereWhatReachedTheJournalPutsTheRegistryBack) {
    // Two questions give the four modes: whether the stop also halts changes to the registry, and
    // whether the lines that survive are the committed ones or all that were written.
    struct Mode {
        const char* what;
        bool killed;  // or only the journal stops
        bool allWritten;
    };
    const Mode modes[] = {
        {"killed, what it committed kept", true, false},
        {"killed, all it wrote kept", true, true},
        {"the journal full, what it committed kept", false, false},
        {"the journal full, all it wrote kept", false, true},
    };
    for (const Mode& mode : modes) {
        // A kill counts every event, a journal that fills up only its own.
        const auto run = [&mode](IRegistry& registry, test::KillSwitch& stop) {
            // Left at its default limit, this switch lets everything happen. It serves the modes
            // in which the journal alone stops while changes go on being asked for.
            test::KillSwitch never;
            test::KillableRegistry killable(registry, mode.killed ? stop : never);
            // The sink is tied to `stop` in all modes. The registry shares that switch only when
            // the run is killed, and then one count runs across entries, commits and changes.
            test::MemorySink sink(&stop);
            {
                // The journal ends with this scope, so the lines are taken after its destruction.
                // They are returned as a copy, because the sink ends with the lambda.
                WriteAheadRegistry journal(killable, sink);
                MigrationLikeRun(journal, &journal);
            }
            return mode.allWritten ? sink.Lines() : sink.Durable();
        };
        std::uint64_t events = 0;
        {
            auto registry = test::CreateRegistryUnderTest();
            test::LoadRegistryText(*registry, kReleases);
            test::KillSwitch counter;
            // A run that is not stopped gives the number of stopping points. It is counted for
            // each mode, as changes to the registry are events only in the killed ones.
            run(*registry, counter);
            events = counter.Events();
        }
        ASSERT_GT(events, 3u);
        // Both ends are included: at 0 not even the first entry is written, and at `events` the
        // run completes. A run of 40 events is thus made 41 times, each on a fresh registry.
        for (std::uint64_t at = 0; at <= events; ++at) {
            SCOPED_TRACE(std::string(mode.what) + ", stopped after " + std::to_string(at) +
                         " events");
            auto registry = test::CreateRegistryUnderTest();
            test::LoadRegistryText(*registry, kReleases);
            const std::string before = Snapshot(*registry);
            test::KillSwitch stop;
            stop.At(at);
            const safety::KeyEntries entries = test::ReadEntries(run(*registry, stop));
            // Stopped one event early, the end's line is written but not committed. The committed
            // lines must then lack the end, while all written lines may hold it, so that mode has
            // no expectation here.
            if (at == events) {
                EXPECT_TRUE(entries.EndRecorded());
            } else if (!mode.allWritten) {
                EXPECT_FALSE(entries.EndRecorded());  // its last event is the end's commit
            }
            // Works on the registry itself, which the switch does not limit, just as an undo runs
            // in a later process.
            test::RestoreFromEntries(*registry, entries);
            ASSERT_EQ(Snapshot(*registry), before);
        }
    }
}

// Below the write-ahead registry: at each change that reaches the registry, whether the
// journal's durable lines already tell the changed key's earlier state (a "key" entry for it,
// or a "subtree" entry at or above it).
class WatchingRegistry final : public ForwardingRegistry {
  public:
    // Placed between the journal and the store, so it sees a change after the journal has let it
    // through. It keeps a reference to the sink, which therefore has to outlive it.
    WatchingRegistry(IRegistry& inner, const test::MemorySink& sink)
        : ForwardingRegistry(inner), sink_(sink) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        const RegResult code = Inner().OpenKey(parent, subKey, access, result);
        if (code == reg::kSuccess) {
            // Remembers where the handle leads, since later calls carry only the handle. An old
            // record under the same handle value is overwritten.
            paths_[*result] = {HiveOf(parent), PathOf(parent, subKey)};
        }
        return code;
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        // Each key this makes must be told: the first missing one on the way, and those below.
        const std::u16string path = PathOf(parent, subKey);
        // Lengthens the path one key at a time. For Software\Maker\R2\Fresh\Deeper, `end` takes
        // the values 8, 14, 17 and 23. The first three prefixes exist, Fresh does not, so Fresh is
        // checked and the loop stops. When no separator is left, `end` is npos and the whole path
        // is tried.
        for (std::size_t end = 0; end != std::u16string::npos;) {
            end = path.find(u'\\', end + 1);
            const std::u16string above = path.substr(0, end);
            if (!Exists(HiveOf(parent), above)) {
                // Has to come before the create is passed on, while it still shows which key is
                // missing.
                Check(HiveOf(parent), above);
                break;
            }
        }
        const RegResult code =
            Inner().CreateKey(parent, subKey, options, access, result, disposition);
        if (code == reg::kSuccess) {
            paths_[*result] = {HiveOf(parent), path};
        }
        return code;
    }
    RegResult CloseKey(RegKey key) override {
        // Forgotten before the close, as the store may give the same handle value to another key
        // afterwards.
        paths_.erase(key);
        return Inner().CloseKey(key);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        // Checked before passing the call on: what counts is that the entry is durable before the
        // change, not merely by the end of the run.
        Check(HiveOf(key), PathOf(key, nullptr));
        return Inner().SetValue(key, name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        // Deleting a key that is not there changes nothing, so no entry is asked for.
        if (Exists(HiveOf(key), PathOf(key, subKey))) {
            Check(HiveOf(key), PathOf(key, subKey));
        }
        return Inner().DeleteKey(key, subKey, viewFlags);
    }
    RegResult DeleteValue(RegKey key, const char16_t* name) override {
        Check(HiveOf(key), PathOf(key, nullptr));
        return Inner().DeleteValue(key, name);
    }

    const std::vector<std::string>& Untold() const { return untold_; }
    // Lets the test see that changes came through at all, as an empty list of untold keys would
    // otherwise prove little.
    std::size_t Checked() const { return checked_; }

  private:
    struct Place {
        RegKey hive;
        std::u16string path;
    };
    // A handle without a record is taken to be a hive itself.
    RegKey HiveOf(RegKey key) const {
        const auto it = paths_.find(key);
        return it == paths_.end() ? key : it->second.hive;
    }
    // Joins the handle's recorded path and the subkey, and drops separators at the end:
    // Software\Maker with "R2\" gives Software\Maker\R2. Directly below a hive the path is empty,
    // and no separator is put in front.
    std::u16string PathOf(RegKey key, const char16_t* subKey) const {
        const auto it = paths_.find(key);
        std::u16string path = it == paths_.end() ? u"" : it->second.path;
        if (subKey && *subKey) {
            path += path.empty() ? u"" : u"\\";
            path += subKey;
        }
        while (!path.empty() && path.back() == u'\\') {
            path.pop_back();
        }
        return path;
    }
    bool Exists(RegKey hive, const std::u16string& path) {
        RegKey key = nullptr;
        // Goes to the inner registry, so the probe's handle is not recorded in paths_, and it is
        // closed at once.
        if (Inner().OpenKey(hive, path.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
            return false;
        }
        Inner().CloseKey(key);
        return true;
    }
    // Reads the durable lines afresh on each call, because commits add to them between changes. A
    // key counts as told if a "key" entry names it or a "subtree" entry names it or one above it,
    // in the same hive and letter case aside. Otherwise it is added to untold_.
    void Check(RegKey hive, const std::u16string& path) {
        ++checked_;
        const std::string hiveName = hive == LocalMachineHive() ? "HKLM" : "HKCU";
        const std::u16string folded = Folded(path);
        for (const std::string& line : sink_.Durable()) {
            const auto entry = safety::ManifestJson::parse(line, nullptr, false);
            if (entry.value("hive", "") != hiveName) {
                continue;
            }
            if (entry.contains("key") &&
                Folded(Utf8ToUtf16(entry["key"].get<std::string>())) == folded) {
                return;
            }
            if (entry.contains("subtree")) {
                const std::u16string root =
                    Folded(Utf8ToUtf16(entry["subtree"].get<std::string>()));
                // The character after the root must be a separator: Software\Maker\R2 covers
                // Software\Maker\R2\Settings but not Software\Maker\R20. An empty root covers the
                // hive.
                if (root.empty() || folded == root ||
                    (folded.size() > root.size() && folded.compare(0, root.size(), root) == 0 &&
                     folded[root.size()] == u'\\')) {
                    return;
                }
            }
        }
        untold_.push_back(hiveName + "\\" + Utf16ToUtf8(path));
    }

    const test::MemorySink& sink_;
    std::unordered_map<RegKey, Place> paths_;
    std::vector<std::string> untold_;
    std::size_t checked_ = 0;
};

TEST(WriteAheadRegistryTest, NoChangeReachesTheRegistryBeforeItsKeyIsToldDurably) {
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kReleases);
    test::MemorySink sink;
    WatchingRegistry watching(*registry, sink);
    WriteAheadRegistry journal(watching, sink);
    MigrationLikeRun(journal, &journal);
    // Guards against a run whose changes bypass the watcher, for which the next line would hold
    // trivially.
    EXPECT_GT(watching.Checked(), 10u);
    EXPECT_EQ(watching.Untold(), std::vector<std::string>{});
}

// Four kinds of change meet two kinds of failure, eight runs. In each the change has to be refused
// with the store untouched, and the refusal has to last even after the sink recovers.
TEST(WriteAheadRegistryTest, AChangeWhoseEntryCannotBeMadeDurableIsRefusedAndChangesNothing) {
    struct Change {
        const char* what;
        std::function<RegResult(IRegistry& run)> make;
    };
    // Each returns the result of its change alone. Opening a key is not a change, so the failing
    // sink does not stand in its way.
    const std::vector<Change> changes = {
        {"a value set",
         [](IRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), kSettings);
             return key.Set(u"Keep", 1);
         }},
        {"a value deleted",
         [](IRegistry& run) {
             RunKey key(run);
             key.Open(CurrentUserHive(), kSettings);
             return key.Delete(u"Drop");
         }},
        {"a key made",
         [](IRegistry& run) {
             RunKey key(run);
             return key.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Settings\\New");
         }},
        {"a key deleted",
         [](IRegistry& run) {
             return run.DeleteKey(CurrentUserHive(), u"Software\\Maker\\R2\\Settings\\Leaf", 0);
         }},
    };
    for (const bool appendFails : {true, false}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) +
                         (appendFails ? ", its entry refused" : ", its commit refused"));
            auto registry = test::CreateRegistryUnderTest();
            test::LoadRegistryText(*registry, kReleases);
            const std::string before = Snapshot(*registry);
            test::MemorySink sink;
            if (appendFails) {
                sink.FailAppendsFrom(1);
            } else {
                // Here the entry is appended but cannot be made durable, which has to count just
                // as much as an entry refused.
                sink.FailCommitsFrom(1);
            }
            WriteAheadRegistry journal(*registry, sink);
            EXPECT_EQ(change.make(journal), reg::kWriteFault);
            EXPECT_EQ(Snapshot(*registry), before);
            EXPECT_TRUE(journal.JournalFailed());
            // Nor any change after it, though the journal would take entries again.
            sink.FailAppendsFrom(0);
            sink.FailCommitsFrom(0);
            // A journal that has failed once may have a gap, so it stays failed: the same change,
            // a cover and the recording of the end are all turned down.
            EXPECT_EQ(change.make(journal), reg::kWriteFault);
            EXPECT_FALSE(journal.CoverSubtree(CurrentUserHive(), kSettings));
            EXPECT_FALSE(journal.RecordKeysAfter());
            EXPECT_EQ(Snapshot(*registry), before);
            // Counts commits that succeeded, so the refused attempts do not show here.
            EXPECT_EQ(sink.Commits(), 0u);
        }
    }
}

// A journal that takes entries and keeps none until it begins, as a backup does before the
// migration starts.
class LateSink final : public safety::IJournalSink {
  public:
    // Holds a reference to the sink that keeps the lines once recording begins; that sink has to
    // outlive this one.
    explicit LateSink(test::MemorySink& kept) : kept_(kept) {}
    void Begin() { recording_ = true; }
    // Before Begin it answers true and drops the line, so success alone does not mean that
    // anything was kept. Recording() is what tells the two apart.
    bool Append(std::string_view line) override { return !recording_ || kept_.Append(line); }
    bool Commit() override { return !recording_ || kept_.Commit(); }
    bool Recording() const override { return recording_; }

  private:
    test::MemorySink& kept_;
    bool recording_ = false;
};

// The keys are changed first while nothing is kept and again once recording has begun. If the
// journal took the first changes as noted, it would write no entry for the later ones and the undo
// would miss them.
TEST(WriteAheadRegistryTest, ChangesBeforeTheJournalRecordsAreNotTakenForNoted) {
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kReleases);
    test::MemorySink kept;
    LateSink sink(kept);
    WriteAheadRegistry journal(*registry, sink);
    // Before it records: the keys a migration changes later, a key made, a handle kept open.
    RunKey profiles(journal);
    ASSERT_EQ(profiles.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles"), reg::kSuccess);
    EXPECT_EQ(profiles.Set(u"Marker", 1), reg::kSuccess);
    RunKey early(journal);
    ASSERT_EQ(early.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Early"), reg::kSuccess);
    EXPECT_EQ(early.Set(u"e", 1), reg::kSuccess);
    // A cover must not be reported as made while its lines would be dropped, or changes below it
    // would later pass without an entry.
    EXPECT_FALSE(journal.CoverSubtree(CurrentUserHive(), kMigrate));
    EXPECT_TRUE(kept.Lines().empty());
    // Taken after the early changes, so the state to return to has Marker = 1 and Early with e =
    // 1, not the bare fixture.
    const std::string atStart = Snapshot(*registry);

    sink.Begin();
    // The handle dates from before the recording, yet this change needs an entry that tells Marker
    // as 1.
    EXPECT_EQ(profiles.Set(u"Marker", 2), reg::kSuccess);
    EXPECT_EQ(early.Set(u"e", 2), reg::kSuccess);
    // Closed before its key is deleted. The undo has to make Early again with e = 1.
    early.Close();
    EXPECT_EQ(journal.DeleteKey(CurrentUserHive(), u"Software\\Maker\\R2\\Early", 0),
              reg::kSuccess);
    profiles.Close();
    MigrationLikeRun(journal, &journal);
    ASSERT_TRUE(test::ReadEntries(kept.Lines()).EndRecorded());

    // Works from the lines kept since Begin alone, which have to be enough to reach atStart.
    test::RestoreFromEntries(*registry, test::ReadEntries(kept.Lines()));
    EXPECT_EQ(Snapshot(*registry), atStart);
}

TEST(WriteAheadRegistryTest, RefusesAChangeItCouldNotUndo) {
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, kReleases);
    const std::string before = Snapshot(*registry);
    test::MemorySink sink;
    WriteAheadRegistry journal(*registry, sink);
    ASSERT_TRUE(journal.CoverSubtree(CurrentUserHive(), u"Software"));
    // Remembered so that the end of the test can show that the refused changes added no lines.
    const std::size_t covered = sink.Lines().size();

    // A handle opened on the registry below: its key cannot be named, even inside a covered
    // tree.
    RunKey outside(*registry);
    // The journal did not give out this handle and so cannot tell which key it belongs to. Without
    // a name there is no entry to write, and the change has to be refused although the key lies in
    // a covered tree.
    ASSERT_EQ(outside.Open(CurrentUserHive(), kSettings), reg::kSuccess);
    const std::uint32_t one = 1;
    const auto* data = reinterpret_cast<const std::uint8_t*>(&one);
    RegKey made = nullptr;
    EXPECT_EQ(journal.SetValue(outside.Get(), u"Keep", reg::kTypeDword, data, sizeof one),
              reg::kAccessDenied);
    EXPECT_EQ(journal.DeleteValue(outside.Get(), u"Drop"), reg::kAccessDenied);
    EXPECT_EQ(journal.DeleteKey(outside.Get(), u"Leaf", 0), reg::kAccessDenied);
    EXPECT_EQ(journal.CreateKey(outside.Get(), u"New", reg::kOptionNonVolatile, reg::kKeyReadWrite,
                                &made, nullptr),
              reg::kAccessDenied);

    // Nor, once the run's end is recorded, through a handle of its own.
    RunKey own(journal);
    // Opened before the end is recorded, so the handle itself is known and the refusals below come
    // from the recorded end.
    ASSERT_EQ(own.Open(CurrentUserHive(), kSettings), reg::kSuccess);
    ASSERT_TRUE(journal.RecordKeysAfter());
    EXPECT_EQ(own.Set(u"Keep", 1), reg::kAccessDenied);
    EXPECT_EQ(journal.DeleteKey(own.Get(), u"Leaf", 0), reg::kAccessDenied);

    EXPECT_EQ(Snapshot(*registry), before);
    // Only the end was written after the cover.
    EXPECT_EQ(sink.Lines().size(), covered + test::ReadEntries(sink.Lines()).Keys().size() + 1);
}

}  // namespace
}  // namespace yx

namespace yx {
namespace {

// Stores awkward values, covers their key and compares the line the journal wrote, character by
// character, with one built through ManifestJson. A difference in escaping, in how the bytes are
// written or in the order of fields makes it fail.
TEST(WriteAheadRegistryTest, ACoveredTreeWritesEachKeysValuesAsTheManifestsJsonDoes) {
    // Names that need quoting, or are not ASCII, and data of every length.
    struct Value {
        std::u16string name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // An empty name is the default value. The others hold quotes and a backslash, a tab beside
    // letters outside ASCII, and Japanese characters. The data are 4, 3, 0 and 4 bytes long.
    const std::vector<Value> values = {
        {u"", reg::kTypeSz, {'a', 0, 0, 0}},
        {u"say \"hi\"\\now", reg::kTypeBinary, {0x00, 0xff, 0x10}},
        {u"Gr\u00f6\u00dfe\tTab", reg::kTypeBinary, {}},
        {u"\u65e5\u672c", reg::kTypeDword, {7, 0, 0, 0}},
    };
    auto registry = test::CreateRegistryUnderTest();
    safety::KeyState expected;
    expected.exists = true;
    {
        test::RunKey key(*registry);
        ASSERT_EQ(key.Create(CurrentUserHive(), u"Software\\Odd"), reg::kSuccess);
        for (const Value& value : values) {
            ASSERT_EQ(
                registry->SetValue(key.Get(), value.name.c_str(), value.type, value.data.data(),
                                   static_cast<std::uint32_t>(value.data.size())),
                reg::kSuccess);
        }
    }
    {
        // As the registry lists them back: the order is the store's.
        test::RunKey key(*registry);
        ASSERT_EQ(key.Open(CurrentUserHive(), u"Software\\Odd", reg::kKeyRead), reg::kSuccess);
        // Lists the values through the registry, since the journal's line follows the same order
        // and the store need not keep that of the calls above. Name and data are copied, as the
        // callback is handed just a view and a pointer.
        safety::ForEachValue(*registry, key.Get(),
                             [&](std::u16string_view name, std::uint32_t type,
                                 const std::uint8_t* data, std::uint32_t size) {
                                 MemoryValue value;
                                 value.name.assign(name);
                                 value.type = type;
                                 value.data.assign(data, data + size);
                                 expected.values.push_back(std::move(value));
                             });
    }
    // A walk that ended early would give a short list to compare with, so the count is settled
    // first.
    ASSERT_EQ(expected.values.size(), values.size());
    test::MemorySink sink;
    safety::WriteAheadRegistry journal(*registry, sink);

    ASSERT_TRUE(journal.CoverSubtree(CurrentUserHive(), u"Software\\Odd"));

    const std::string line = safety::ManifestLine(
        {{"key", "Software\\Odd"}, {"hive", "HKCU"}, {"before", safety::KeyStateJson(expected)}});
    ASSERT_FALSE(sink.Lines().empty());
    // The key has no subkeys, and its own entry has to be the first line the cover writes.
    EXPECT_EQ(sink.Lines().front(), line);
}

}  // namespace
}  // namespace yx

namespace yx {
namespace {

// The keys' ends of a run, by place: the digest each entry tells.
std::map<std::u16string, std::string> EndsTold(const std::vector<std::string>& lines) {
    std::map<std::u16string, std::string> ends;
    for (const std::string& line : lines) {
        const safety::ManifestJson entry = safety::ManifestJson::parse(line);
        if (entry.contains("keyAfter")) {
            const RegKey hive = entry.at("hive") == "HKLM" ? LocalMachineHive() : CurrentUserHive();
            // Keyed by the folded place, so neither letter case nor the order of the lines matters
            // in the comparison. Should a key be told twice, the later line counts.
            ends[safety::FoldedPlace(hive, Utf8ToUtf16(entry.at("keyAfter").get<std::string>()))] =
                entry.at("after").get<std::string>();
        }
    }
    return ends;
}

// The same as the registry has them now: each key below the covered trees, and each other
// key the entries name.
std::map<std::u16string, std::string> EndsFound(IRegistry& registry,
                                                const std::map<std::u16string, std::string>& told,
                                                const std::vector<std::u16string>& covered) {
    // Walks the covered trees first, which finds keys the entries left out, then reads those the
    // entries name elsewhere. Comparing the result with EndsTold thus catches a missing key as
    // well as a wrong digest.
    std::map<std::u16string, std::string> ends;
    for (const std::u16string& root : covered) {
        EXPECT_TRUE(safety::ForEachKeyAt(registry, CurrentUserHive(), root,
                                         [&](const std::u16string& at, RegKey key) {
                                             ends[safety::FoldedPlace(CurrentUserHive(), at)] =
                                                 safety::KeyDigestOf(registry, key);
                                             // Returning true keeps the walk going to the next
                                             // key.
                                             return true;
                                         }));
    }
    for (const auto& [place, digest] : told) {
        if (ends.count(place) == 0) {
            // Outside the covered trees: named by an entry of its own, read as it is.
            const RegKey hive = place[0] == u'M' ? LocalMachineHive() : CurrentUserHive();
            ends[place] = safety::KeyDigest(registry, hive, std::u16string_view(place).substr(2));
        }
    }
    return ends;
}

// Drops the result, so a refused set goes unnoticed here. The bytes are passed as given, with no
// ending zero added, and an empty vector stores a value of size 0.
void SetBytes(IRegistry& registry, RegKey key, const char16_t* name, std::uint32_t type,
              std::vector<std::uint8_t> data) {
    registry.SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
}

// A registry that refuses to list any value of any key, as one does for a handle opened
// without the right to read it: every index gives the same refusal, never "no more items".
class RefusingValueLists final : public ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;
    RegResult EnumValue(RegKey, std::uint32_t, char16_t*, std::uint32_t*, std::uint32_t*,
                        std::uint8_t*, std::uint32_t*) override {
        // Counts the calls and leaves the caller's sizes and buffers as they were.
        ++calls;
        return refusal;
    }
    RegResult refusal = reg::kAccessDenied;
    int calls = 0;
};

// A loop that waits for "no more items" would not finish on this registry. One call and no visit
// show that the first refusal ends the walk.
TEST(KeyValuesTest, AKeyWhoseValuesCannotBeListedEndsTheWalk) {
    auto registry = test::CreateRegistryUnderTest();
    test::RunKey key(*registry);
    ASSERT_EQ(key.Create(CurrentUserHive(), u"Software\\Closed"), reg::kSuccess);
    // With a value really present, visiting none is due to the refusal and not to an empty key.
    SetBytes(*registry, key.Get(), u"a", reg::kTypeDword, {1, 0, 0, 0});
    for (const RegResult refusal : {reg::kAccessDenied, reg::kInvalidHandle}) {
        // Made anew for each refusal, so its count of calls starts at 0.
        RefusingValueLists refusing(*registry);
        refusing.refusal = refusal;
        int visited = 0;
        safety::ForEachValue(refusing, key.Get(),
                             [&](std::u16string_view, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t) { ++visited; });
        EXPECT_EQ(visited, 0) << refusal;
        EXPECT_EQ(refusing.calls, 1) << refusal;
    }
}

TEST(WriteAheadRegistryTest, TheKeysEndsAreThoseTheRegistryShowsWhateverTheRunDidInACoveredTree) {
    // The keys a run made are told from what it put there, the others read: both must give
    // what the registry itself shows at the end.
    struct Case {
        const char* name;
        // `run` is the journal and `outside` the registry below it, for a case that needs a change
        // the journal does not see.
        std::function<void(IRegistry& run, IRegistry& outside)> run;
    };
    const std::vector<Case> cases = {
        {"the profile rebuilt", [](IRegistry& run, IRegistry&) { MigrationLikeRun(run, nullptr); }},
        {"keys made, changed, emptied and made again",
         [](IRegistry& run, IRegistry&) {
             RunKey migrate(run);
             migrate.Open(CurrentUserHive(), kMigrate);
             RunKey made(run);
             // One call makes Made, Two and Three, so the end has to tell three keys although just
             // one handle was returned.
             made.Create(migrate.Get(), u"Made\\Two\\Three");
             made.Set(u"a", 1);
             made.Set(u"A", 2);  // the same value, spelled otherwise
             made.SetString(u"b", u"text");
             // A value set and deleted again must leave no trace in what is told of the key.
             made.Delete(u"b");
             made.SetString(nullptr, u"default");
             made.Close();
             RunKey two(run);
             // Reached in other letter case, and still to be taken for the Two made above.
             two.Open(migrate.Get(), u"MADE\\two");
             two.Set(u"c", 3);
             two.Set(u"gone", 7);
             two.Delete(u"GONE");
             RunKey side(run);
             side.Create(two.Get(), u"Side");
             // Side and, further up, Three are closed before they are deleted.
             side.Close();
             run.DeleteKey(two.Get(), u"Three", 0);
             run.DeleteKey(two.Get(), u"side", 0);
             RunKey again(run);
             // The first Three held `a` and a default value; this one holds `d` alone. What the
             // run had put into the deleted key must not be carried over to the new one.
             again.Create(two.Get(), u"Three");
             again.Set(u"d", 4);
             // A key found there, changed in place, and one deleted and made anew.
             RunKey general(run);
             general.Open(migrate.Get(), u"General");
             // General comes from the fixture, so part of its contents was not written by the run:
             // Color = 3 stays, Stale goes and New is added.
             general.Delete(u"Stale");
             general.Set(u"New", 5);
             RunKey deeper(run);
             deeper.Open(migrate.Get(), u"Gone");
             run.DeleteKey(deeper.Get(), u"Deeper", 0);
             RunKey remade(run);
             // The fixture's Deeper held y = 9. Made anew it holds `e` alone, and telling y again
             // would give a wrong digest.
             remade.Create(deeper.Get(), u"Deeper");
             remade.Set(u"e", 6);
         }},
        {"strings the registry may end itself, data of every size",
         [](IRegistry& run, IRegistry&) {
             RunKey made(run);
             made.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles\\Migrate\\Strings");
             // Four bytes are two characters with no ending zero. If the store adds one, the data
             // it shows differ from the data the run passed, and the digest has to match what it
             // shows.
             SetBytes(run, made.Get(), u"unended", reg::kTypeSz, {'a', 0, 'b', 0});
             // Three bytes, which is not a whole number of two-byte characters.
             SetBytes(run, made.Get(), u"odd", reg::kTypeExpandSz, {'a', 0, 'b'});
             SetBytes(run, made.Get(), u"ended", reg::kTypeMultiSz, {'a', 0, 0, 0, 0, 0});
             SetBytes(run, made.Get(), u"empty", reg::kTypeSz, {});
             SetBytes(run, made.Get(), u"long", reg::kTypeBinary,
                      std::vector<std::uint8_t>(9000, 0x5a));
         }},
        {"a change refused, and a key made beside the run",
         [](IRegistry& run, IRegistry& outside) {
             RunKey made(run);
             made.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles\\Migrate\\Refused");
             made.Set(u"kept", 1);
             // Through a handle that may not set values: refused, and read at the end.
             RunKey reading(run);
             // A null subkey opens the same key a second time, here with the right to read alone.
             reading.Open(made.Get(), nullptr, reg::kKeyRead);
             reading.Set(u"refused", 2);
             // Made straight on the registry, then reached by the run: walked at the end.
             RunKey planted(outside);
             planted.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles\\Migrate\\Planted");
             planted.Set(u"p", 1);
             RunKey reached(run);
             // The key exists already, so this create opens it. Its value p was not set through
             // the run, and the end has to tell p = 1 as well as q = 2.
             reached.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles\\Migrate\\Planted");
             reached.Set(u"q", 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = test::CreateRegistryUnderTest();
        test::LoadRegistryText(*registry, kReleases);
        test::MemorySink sink;
        WriteAheadRegistry journal(*registry, sink);
        // Covered here and not by the case, which is why the first one passes a null journal to
        // MigrationLikeRun.
        const std::vector<std::u16string> covered = {kMigrate, kSettings};
        for (const std::u16string& root : covered) {
            ASSERT_TRUE(journal.CoverSubtree(CurrentUserHive(), root));
        }
        c.run(journal, *registry);
        ASSERT_TRUE(journal.RecordKeysAfter());
        const auto told = EndsTold(sink.Lines());
        // The tree a key made outside them began is walked too.
        std::vector<std::u16string> walked = covered;
        // Fresh is made by the first case alone. In the others the walk has to succeed without
        // finding a key there.
        walked.push_back(u"Software\\Maker\\R2\\Fresh");
        EXPECT_EQ(told, EndsFound(*registry, told, walked));
        // Called for its own checks, that an undo accepts each of the lines; the entries it
        // returns are not used.
        test::ReadEntries(sink.Lines());
    }
}

}  // namespace
}  // namespace yx
