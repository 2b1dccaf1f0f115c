/*
 * Sets up a complete migration from test data files and turns its outcome into text that can be
 * compared. The session reaches the registry through two layers, one that can inject faults and
 * one on top of it, while loading and dumping go straight to the backend, so that neither can be
 * hit by an injected failure. The constructor fills registry, files and catalogue; Run then
 * migrates, and the dump methods may be called before or after it.
 */
#include "tests/engine/migration_scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/utf.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"
#include "tests/support/text_pattern.h"

namespace yx::test {
namespace {

std::string DataPath(std::string_view name) {
    const char* base = std::getenv("YX_TEST_DATA");
    // Without the variable the path is relative, so the tests must start in the directory that
    // holds "tests".
    return std::string(base != nullptr ? base : "tests/engine/data") + "/" + std::string(name);
}

}  // namespace

std::string ReadTestData(std::string_view name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    // Not fatal: a missing file marks the test as failed and yields an empty string.
    EXPECT_TRUE(in.good()) << "missing test data " << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void ExpectSnapshot(std::string_view name, const std::string& actual) {
    const std::string path = DataPath("expected/" + std::string(name) + ".txt");
    // In update mode the snapshot is written and nothing is compared, so such a run proves nothing
    // about the output.
    if (const char* update = std::getenv("YX_UPDATE_SNAPSHOTS");
        update != nullptr && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, ReadTestData("expected/" + std::string(name) + ".txt"))
        << "snapshot " << name;
}

MigrationScenario::MigrationScenario()
    : backend_(CreateRegistryUnderTest()),
      faults_(*backend_),
      registry_(faults_),
      files_(CreateFileWorldUnderTest()),
      session_(registry_, files_->Files(), modules_) {
    const std::string root = Utf16ToUtf8(files_->Root());
    LoadRegistryText(*backend_, ReplaceAll(ReadTestData("registry.txt"), "%ROOT%", root));
    std::istringstream tree(ReadTestData("files.txt"));
    for (std::string line; std::getline(tree, line);) {
        // Lines without a quoted content, such as directories, are skipped. For a.txt = "hi" the
        // separator is at 5 and the line has 12 characters, so the content starts at 9 and is 12 -
        // 5 - 5 = 2 long.
        const std::size_t equals = line.find(" = \"");
        if (equals == std::string::npos) {
            continue;
        }
        files_->WriteFile(files_->Root() + u"\\" + Utf8ToUtf16(line.substr(0, equals)),
                          line.substr(equals + 4, line.size() - equals - 5));
    }
    const std::string catalogue = ReadTestData("catalogue.xml");
    EXPECT_TRUE(session_.m_xmlCatalogue.LoadFromBytes({catalogue.begin(), catalogue.end()}));
    session_.m_strCurRelease = kRunningRelease;
}

void MigrationScenario::Run(std::uint32_t mask) { session_.Run(kSourceRelease, mask); }

std::string MigrationScenario::Portable(std::string text) const {
    // The root may differ between runs, so it is put back to the placeholder used in the data.
    return ReplaceAll(std::move(text), Utf16ToUtf8(files_->Root()), "%ROOT%");
}

std::string MigrationScenario::Snapshot() {
    return Portable(DumpRegistryText(*backend_, LocalMachineHive(), u"Software") +
                    DumpRegistryText(*backend_, CurrentUserHive(), u"Software") + "\n" +
                    files_->DumpTree(files_->Root()));
}

std::string MigrationScenario::SourceRegistry() {
    // Takes in the whole machine-wide Software key, so a stray write there shows up as a change to
    // the source.
    return Portable(DumpRegistryText(*backend_, CurrentUserHive(), u"Software\\Norvale Corvane") +
                    DumpRegistryText(*backend_, LocalMachineHive(), u"Software"));
}

std::string MigrationScenario::RunningRegistry() {
    return Portable(DumpRegistryText(*backend_, CurrentUserHive(), u"Software\\Tarnwick"));
}

std::string MigrationScenario::Files() { return Portable(files_->DumpTree(files_->Root())); }

std::string MigrationScenario::SourceFiles() {
    return files_->DumpTree(files_->Root() + u"\\ORVIK 2009");
}

}  // namespace yx::test
