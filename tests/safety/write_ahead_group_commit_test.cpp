// What a migration through the write-ahead registry costs once its trees are covered: the
// same few commits whatever the size of the profile, and not one registry call more than the
// migration makes itself, nor at its end a read of the keys it made.
#include <gtest/gtest.h>

#include <string>

#include "safety/write_ahead_registry.h"
#include "tests/safety/write_ahead_fixture.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

using test::RunKey;

constexpr char16_t kProfiles[] = u"Software\\Maker\\R2\\Profiles";
constexpr char16_t kMarker[] = u"Software\\Maker\\R2\\Migrated";

// An earlier release's profile of about `keys` keys, in groups of ten with two values each,
// and a profile "Migrate" of a tenth of that left by an earlier migration.
std::string Releases(int keys) {
    std::string text = "[HKCU\\Software\\Maker\\R2\\Profiles]\n@ = REG_SZ \"Default\"\n";
    for (int i = 0; i < keys; ++i) {
        const std::string group = std::to_string(i / 10);
        text += "[HKCU\\Software\\Maker\\R1\\Profiles\\Mine\\Group" + group + "\\Key" +
                std::to_string(i) + "]\n\"a\" = REG_DWORD 0x00000001\n\"b\" = REG_SZ \"b\"\n";
        if (i % 10 == 0) {
            text += "[HKCU\\Software\\Maker\\R2\\Profiles\\Migrate\\Old" + group +
                    "]\n\"c\" = REG_DWORD 0x00000002\n";
        }
    }
    return text;
}

// The migration itself: the current profile switched, "Migrate" deleted and copied anew from
// the earlier release's profile, the marker set.
void Migrate(IRegistry& run) {
    RunKey profiles(run);
    ASSERT_EQ(profiles.Open(CurrentUserHive(), kProfiles), reg::kSuccess);
    ASSERT_EQ(profiles.SetString(nullptr, u"Migrate"), reg::kSuccess);
    ASSERT_EQ(test::DeleteTree(run, profiles.Get(), u"Migrate"), reg::kSuccess);
    RunKey source(run);
    RunKey destination(run);
    ASSERT_EQ(source.Open(CurrentUserHive(), u"Software\\Maker\\R1\\Profiles\\Mine", reg::kKeyRead),
              reg::kSuccess);
    ASSERT_EQ(destination.Create(profiles.Get(), u"Migrate"), reg::kSuccess);
    test::CopyTree(run, source.Get(), destination.Get());
    RunKey marker(run);
    ASSERT_EQ(marker.Create(CurrentUserHive(), kMarker), reg::kSuccess);
    ASSERT_EQ(marker.Set(u"Done", 1), reg::kSuccess);
}

struct Cost {
    std::uint64_t commits = 0;
    std::uint64_t callsThrough = 0;  // registry calls below the write-ahead registry
    std::uint64_t callsAlone = 0;    // the same migration made straight on the registry
    std::uint64_t callsAtEnd = 0;    // the registry calls of recording what the run left
};

Cost CostOf(int keys) {
    Cost cost;
    {
        auto registry = test::CreateRegistryUnderTest();
        test::LoadRegistryText(*registry, Releases(keys));
        test::FaultInjectingRegistry counted(*registry);
        test::MemorySink sink;
        safety::WriteAheadRegistry journal(counted, sink);
        EXPECT_TRUE(journal.CoverSubtree(CurrentUserHive(), kProfiles));
        EXPECT_TRUE(journal.CoverSubtree(CurrentUserHive(), kMarker));
        counted.ResetCounts();
        Migrate(journal);
        cost.callsThrough = counted.Calls();
        counted.ResetCounts();
        EXPECT_TRUE(journal.RecordKeysAfter());
        cost.callsAtEnd = counted.Calls();
        cost.commits = sink.Commits();
    }
    auto registry = test::CreateRegistryUnderTest();
    test::LoadRegistryText(*registry, Releases(keys));
    test::FaultInjectingRegistry counted(*registry);
    Migrate(counted);
    cost.callsAlone = counted.Calls();
    return cost;
}

TEST(WriteAheadGroupCommitTest, ACoveredMigrationCostsTheSameFewCommitsAtAnySize) {
    const Cost small = CostOf(10);
    const Cost large = CostOf(1000);
    // The two covers and the end.
    EXPECT_EQ(small.commits, 3u);
    EXPECT_EQ(large.commits, 3u);
    EXPECT_EQ(small.callsThrough, small.callsAlone);
    EXPECT_EQ(large.callsThrough, large.callsAlone);
    EXPECT_GT(large.callsAlone, 50 * small.callsAlone);
    // The profile made anew is told from what the run put there, not read back: only the
    // keys the run found and kept (Profiles) are.
    EXPECT_EQ(large.callsAtEnd, small.callsAtEnd);
}

}  // namespace
}  // namespace yx
