// Fails each registry call of one whole migration in turn: no crash, no key left open, the
// source release untouched, and everything else carried as without the failure.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "session/item_mask.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/migration_scenario.h"

namespace yx::test {
namespace {

constexpr std::string_view kProfile = "HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate";

// Each value line with its key, and each key on its own: "key|" and "key|value line".
std::set<std::string> Entries(const std::string& dump) {
    std::set<std::string> entries;
    std::istringstream in(dump);
    std::string key;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            key = line.substr(1, line.size() - 2);
            entries.insert(key + "|");
        } else if (!line.empty()) {
            entries.insert(key + "|" + line);
        }
    }
    return entries;
}

std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const std::string& entry : a) {
        if (b.count(entry) == 0) {
            out.insert(entry);
        }
    }
    return out;
}

// The directory settings are rewritten from what was read, so a failure before them changes
// their text; they are checked by their own suite.
bool IsPathSetting(const std::string& entry) {
    const std::string config = std::string(kProfile) + "\\Config|";
    for (const char* name : {"\"Menu\" ", "\"Menu File\" ", "\"HatchPat\" ", "\"Font\" "}) {
        if (entry.starts_with(config + name)) {
            return true;
        }
    }
    return false;
}

std::string KeyOf(const std::string& entry) { return entry.substr(0, entry.find('|')); }

// The items that lost entries make up: a key that is missing counts once with everything
// below it; a value missing from a key that is there counts on its own.
std::set<std::string> LostItems(const std::set<std::string>& lost) {
    std::set<std::string> items;
    for (const std::string& entry : lost) {
        std::string outermost;
        for (std::string key = KeyOf(entry); key.starts_with(kProfile);
             key = key.substr(0, key.rfind('\\'))) {
            if (lost.count(key + "|") != 0) {
                outermost = key;
            }
        }
        items.insert(outermost.empty() ? entry : outermost + "|");
    }
    return items;
}

// What one whole migration under failing registry calls did, against the same migration
// without failures: the source untouched, no key left open, nothing in the running release
// that neither run nor fixture put there, and what was lost counted as items.
class FaultedRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MigrationScenario before;
        sourceRegistry_ = before.SourceRegistry();
        sourceFiles_ = before.SourceFiles();
        initial_ = Entries(before.RunningRegistry());
        before.Session().InstallLocation(kSourceRelease);
        before.Session().InstallLocation(kRunningRelease);
        locationCalls_ = before.Registry().Calls();

        MigrationScenario full;
        full.Run(MIG_ALL);
        calls_ = full.Registry().Calls();
        carried_ = Entries(full.RunningRegistry());
        files_ = full.Files();
        ASSERT_GT(calls_, 100u);
    }

    // The items lost; none when the run was refused before anything in the running release
    // changed.
    std::set<std::string> Check(MigrationScenario& scenario) {
        EXPECT_EQ(scenario.Registry().OpenHandles(), 0u);
        EXPECT_EQ(scenario.SourceRegistry(), sourceRegistry_);
        EXPECT_EQ(scenario.SourceFiles(), sourceFiles_);
        const std::set<std::string> result = Entries(scenario.RunningRegistry());
        if (result == initial_) {
            return {};
        }
        for (const std::string& entry : Minus(result, carried_)) {
            EXPECT_TRUE(IsPathSetting(entry) || initial_.count(entry) != 0)
                << "unexpected " << entry;
        }
        std::set<std::string> lost;
        for (const std::string& entry : Minus(carried_, result)) {
            if (!IsPathSetting(entry)) {
                lost.insert(entry);
            }
        }
        return LostItems(lost);
    }

    std::string sourceRegistry_;
    std::string sourceFiles_;
    std::set<std::string> initial_;
    std::uint64_t locationCalls_ = 0;
    std::uint64_t calls_ = 0;
    std::set<std::string> carried_;
    std::string files_;
};

// Each call of the migration fails in turn: only the item it was for is missing (a value, or
// a key with its own subtree), never a sibling after it.
TEST_F(FaultedRunTest, AFailedRegistryCallLosesOnlyTheItemItWasFor) {
    for (std::uint64_t k = 1; k <= calls_; ++k) {
        SCOPED_TRACE("registry call " + std::to_string(k) + " of " + std::to_string(calls_) +
                     " fails");
        MigrationScenario scenario;
        scenario.Registry().FailCall(k, reg::kAccessDenied);
        scenario.Run(MIG_ALL);
        ASSERT_TRUE(scenario.Registry().Failed());
        if (k > locationCalls_) {
            EXPECT_EQ(scenario.Files(), files_) << "the files go whatever the registry did";
        }
        const std::set<std::string> lost = Check(scenario);
        EXPECT_LE(lost.size(), 1u)
            << "lost " << lost.size() << " items: " << *lost.begin() << " ... " << *lost.rbegin();
    }
}

// A registry that keeps refusing every k-th call, over whole migrations: a failure while
// another is dealt with is survived too, and no failure costs more than its own item.
TEST_F(FaultedRunTest, EveryKthCallFailingLosesAtMostOneItemAFailure) {
    for (std::uint64_t k = 2; k <= 40; ++k) {
        SCOPED_TRACE("every " + std::to_string(k) + "th registry call fails");
        MigrationScenario scenario;
        scenario.Faults().FailEvery(k);
        scenario.Run(MIG_ALL);
        ASSERT_GT(scenario.Faults().Failures(), 0u);
        const std::set<std::string> lost = Check(scenario);
        EXPECT_LE(lost.size(), scenario.Faults().Failures());
    }
}

}  // namespace
}  // namespace yx::test
