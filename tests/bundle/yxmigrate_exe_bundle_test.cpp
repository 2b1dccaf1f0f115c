// yxmigrate.exe verify, export and import of settings bundles, run as a script runs them: the
// same bundles, messages and exit statuses as the Linux command's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"
#include "bundle/zip_writer.h"
#include "common/utf.h"
#include "platform/win32/wide.h"
#include "tests/support/file_world.h"
#include "tests/win32/exe_process.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

const fs::path kExe = fs::path(YX_WINDOWS_BIN_DIR) / L"yxmigrate.exe";

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// A bundle of one profile key and one menu file, as export makes it.
bundle::Bundle SmallBundle() {
    bundle::Bundle held;
    bundle::Manifest& manifest = held.manifest;
    manifest.tool = "yxmigrate 1.0.0";
    manifest.created = "2026-12-25T19:00:00Z";
    manifest.createdBy = "ana";
    manifest.source = {"ORVIK 2009 Eng",
                       "ENG",
                       64,
                       "C:\\Program Files\\ORVIK 2009",
                       "Work",
                       "HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles"
                       "\\Work",
                       {}};
    manifest.items = {"menus"};
    bundle::RegTextKey key;
    key.path = u"HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Work";
    held.profile = {key};
    held.files = {{u"orvik.mnu", "***MENUGROUP=X\n", 133'000'000'000'000'000ull}};
    return held;
}

// The archive's entries as BundleBytes wrote them, for a case to spoil.
std::vector<bundle::ZipEntry> EntriesOf(const std::string& archive) {
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(archive, &problem);
    EXPECT_TRUE(held) << problem.message;
    std::vector<bundle::ZipEntry> entries = {
        {bundle::kManifestName, bundle::WriteManifest(held->manifest), 0}};
    for (const bundle::ManifestEntry& entry : held->manifest.entries) {
        entries.push_back({entry.name, {}, 0});
    }
    entries[1].bytes = bundle::WriteRegText(held->profile);
    entries[2].bytes = held->files.at(0).bytes;
    return entries;
}

TEST(ExeBundleTest, VerifyTellsWhatABundleHoldsAndRefusesOneSpoiledAsLinuxDoes) {
    auto world = CreateFileWorldUnderTest();
    // A folder name beyond ASCII: the file is opened by its wide name.
    const fs::path folder = fs::path(Wide(world->Root())) / L"Bündel";
    fs::create_directories(folder);
    std::string error;
    const std::string sound = bundle::BundleBytes(SmallBundle(), 1'766'689'200, &error).value();

    const fs::path good = folder / L"work.yxmig";
    WriteBytes(good, sound);
    const Ran verified = RunProgram(kExe, {L"verify", good.wstring()});
    EXPECT_EQ(verified.status, 0u) << verified.err;
    EXPECT_NE(verified.out.find(Utf16ToUtf8(Narrow16(good.wstring())) +
                                ": a settings bundle of format version 1, made by yxmigrate "
                                "1.0.0 on 2026-12-25T19:00:00Z by ana\n"
                                "Release: ORVIK 2009 Eng (ENG, 64-bit), profile \"Work\"\n"),
              std::string::npos)
        << verified.out;
    EXPECT_NE(verified.out.find("Files: 1 (15 bytes)\n  orvik.mnu  15 bytes  "), std::string::npos)
        << verified.out;

    struct Case {
        const char* what;
        std::function<void(std::vector<bundle::ZipEntry>&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"a file changed on the way, of its own size",
         [](auto& entries) { entries[2].bytes = "***MENUGROUP=Y\n"; },
         "is refused: entry \"files/orvik.mnu\" differs from the manifest's SHA-256: it is "
         "damaged or was changed\n"},
        {"a name that climbs out", [](auto& entries) { entries[2].name = "files/../orvik.mnu"; },
         "is refused: entry \"files/../orvik.mnu\" has a \"..\" part\n"},
    };
    for (const Case& each : cases) {
        std::vector<bundle::ZipEntry> entries = EntriesOf(sound);
        each.spoil(entries);
        const fs::path spoiled = folder / L"spoiled.yxmig";
        WriteBytes(spoiled, bundle::ZipArchiveBytes(entries, &error).value());
        const Ran refused = RunProgram(kExe, {L"verify", spoiled.wstring()});
        EXPECT_EQ(refused.status, 11u) << each.what;
        EXPECT_EQ(refused.out, "") << each.what;
        EXPECT_NE(refused.err.find(each.message), std::string::npos)
            << each.what << ": " << refused.err;
    }

    const Ran missing = RunProgram(kExe, {L"verify", (folder / L"none.yxmig").wstring()});
    EXPECT_EQ(missing.status, 11u);
    EXPECT_NE(missing.err.find("none.yxmig cannot be read: "), std::string::npos) << missing.err;
    const Ran usage = RunProgram(kExe, {L"verify", L"--prefix", L"x", good.wstring()});
    EXPECT_EQ(usage.status, 2u);
    EXPECT_NE(usage.err.find("'yxmigrate verify' takes only the bundle's file, not --prefix"),
              std::string::npos)
        << usage.err;
}

}  // namespace
}  // namespace yx::test
