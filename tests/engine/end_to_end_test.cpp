// A whole migration of a realistic profile and installation, compared with snapshots.
#include <gtest/gtest.h>

#include "session/item_mask.h"
#include "tests/engine/migration_scenario.h"

namespace yx::test {
namespace {

// Runs a whole migration once for each item mask and compares the outcome with the snapshot stored
// under the case's name. That name is also the test's name, so it must be unique and made of
// letters, digits and underscores, and renaming a case means renaming its snapshot.
struct MaskCase {
    const char* name;
    std::uint32_t mask;
};

// By name: printed as raw bytes, the padding inside the struct would be read uninitialised.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class EndToEndTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(EndToEndTest, LeavesTheRegistryAndFilesAsTheSnapshotShows) {
    MigrationScenario scenario;
    // Taken before the run, since the source's registry and files are compared with these copies
    // afterwards to show that migrating left them unchanged.
    const std::string sourceRegistry = scenario.SourceRegistry();
    const std::string sourceFiles = scenario.SourceFiles();
    scenario.Run(GetParam().mask);
    ExpectSnapshot(GetParam().name, scenario.Snapshot());
    EXPECT_EQ(scenario.SourceRegistry(), sourceRegistry) << "the source release is only read";
    EXPECT_EQ(scenario.SourceFiles(), sourceFiles);
    EXPECT_EQ(scenario.Registry().OpenHandles(), 0u);
}

// The mask 0 case pins what a run does with no item chosen.
INSTANTIATE_TEST_SUITE_P(Masks, EndToEndTest,
                         ::testing::Values(MaskCase{"all", MIG_ALL}, MaskCase{"none", 0},
                                           MaskCase{"sysvars_fonts_user_hatch",
                                                    MIG_SYSVARS | MIG_FONT_FILES | MIG_USER_HATCH},
                                           MaskCase{"menus_product_lines_aliases",
                                                    MIG_MENU_FILES | MIG_PRODUCT_LINETYPE |
                                                        MIG_ALIASES | MIG_ALIAS_FILES}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yx::test
