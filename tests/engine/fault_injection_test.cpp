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

TEST(FaultInjectionTest, AFailedRegistryCallLosesAtMostWhatItWasFor) {
    MigrationScenario before;
    const std::string sourceRegistry = before.SourceRegistry();
    const std::string sourceFiles = before.SourceFiles();
    const std::set<std::string> initial = Entries(before.RunningRegistry());
    before.Session().InstallLocation(kSourceRelease);
    before.Session().InstallLocation(kRunningRelease);
    const std::uint64_t locationCalls = before.Registry().Calls();

    MigrationScenario full;
    full.Run(MIG_ALL);
    const std::uint64_t calls = full.Registry().Calls();
    const std::set<std::string> carried = Entries(full.RunningRegistry());
    const std::string files = full.Files();
    ASSERT_GT(calls, 100u);

    for (std::uint64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE("registry call " + std::to_string(k) + " of " + std::to_string(calls) +
                     " fails");
        MigrationScenario scenario;
        scenario.Registry().FailCall(k, reg::kAccessDenied);
        scenario.Run(MIG_ALL);
        ASSERT_TRUE(scenario.Registry().Failed());
        EXPECT_EQ(scenario.Registry().OpenHandles(), 0u);
        EXPECT_EQ(scenario.SourceRegistry(), sourceRegistry);
        EXPECT_EQ(scenario.SourceFiles(), sourceFiles);
        if (k > locationCalls) {
            EXPECT_EQ(scenario.Files(), files) << "the files go whatever the registry did";
        }

        const std::set<std::string> result = Entries(scenario.RunningRegistry());
        if (result == initial) {
            continue;  // refused before anything in the running release changed
        }
        std::set<std::string> lost;
        for (const std::string& entry : Minus(carried, result)) {
            if (!IsPathSetting(entry)) {
                lost.insert(entry);
            }
        }
        for (const std::string& entry : Minus(result, carried)) {
            EXPECT_TRUE(IsPathSetting(entry) || initial.count(entry) != 0)
                << "unexpected " << entry;
        }
        if (lost.size() <= 1 || result.count(std::string(kProfile) + "|") == 0) {
            continue;  // one value or key, or the profile that could not be created at all
        }
        // Otherwise what is missing is one subtree below the profile.
        std::string common = KeyOf(*lost.begin());
        for (const std::string& entry : lost) {
            const std::string key = KeyOf(entry);
            while (!(key == common || key.starts_with(common + "\\"))) {
                common = common.substr(0, common.rfind('\\'));
            }
        }
        EXPECT_TRUE(common.starts_with(std::string(kProfile) + "\\"))
            << "lost more than one subtree: " << *lost.begin() << " ... " << *lost.rbegin();
    }
}

}  // namespace
}  // namespace yx::test
