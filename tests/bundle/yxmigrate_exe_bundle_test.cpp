// yxmigrate.exe verify, export and import of settings bundles, run as a script runs them: the
// same bundles, messages and exit statuses as the Linux command's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"
#include "bundle/zip_writer.h"
#include "common/utf.h"
#include "platform/win32/wide.h"
#include "tests/support/file_world.h"
#include "tests/win32/exe_process.h"
#include "tests/win32/orvik_machine.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

// Starts the Windows program as a child process and checks its output, its exit status and what it
// did to the registry and the disk. The verify test builds a bundle in memory, takes its archive
// apart into entries, spoils one and packs them again. The other two work on a fixture machine
// with earlier releases and a running one, whose directory needs the catalogue copied in before
// the first command. The import test compares snapshots of the registry and files, so its steps
// build on each other: migrate, undo, export, remove the earlier release, import, undo.
const fs::path kExe = fs::path(YX_WINDOWS_BIN_DIR) / L"yxmigrate.exe";
// Initialises a wchar_t array, so the build has to define the macro as a wide string literal.
constexpr wchar_t kCatalogue[] = YX_CATALOGUE;

// Binary mode matters on Windows: text mode would write each \n byte as \r\n and so damage the
// archive. The stream is a temporary, closed at the end of the statement, so the file is complete
// before a program opens it.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// A bundle of one profile key and one menu file, as export makes it.
bundle::Bundle SmallBundle() {
    bundle::Bundle held;
    // A reference, so the lines below fill the manifest inside the bundle that is returned. Its
    // list of entries is left empty here; EntriesOf finds one after BundleBytes has written the
    // archive.
    bundle::Manifest& manifest = held.manifest;
    manifest.tool = "yxmigrate 1.0.0";
    manifest.created = "2026-12-25T19:00:00Z";
    manifest.createdBy = "ana";
    // Filled by position, so the values have to follow the order in which SourceRelease declares
    // its fields.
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
    // The content is 15 bytes long, the number the verify test looks for in the output and the
    // length its first spoiled case keeps.
    held.files = {{u"orvik.mnu", "***MENUGROUP=X\n", 133'000'000'000'000'000ull}};
    return held;
}

// The archive's entries as BundleBytes wrote them, for a case to spoil.
std::vector<bundle::ZipEntry> EntriesOf(const std::string& archive) {
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(archive, &problem);
    EXPECT_TRUE(held) << problem.message;
    // The result has a fixed layout that the cases index into: 0 is the manifest, 1 the profile's
    // registry text and 2 the one file. It therefore fits a bundle like SmallBundle's. The
    // manifest keeps the sizes and digests of the sound bundle, so a later change to an entry
    // disagrees with it.
    std::vector<bundle::ZipEntry> entries = {
        {bundle::kManifestName, bundle::WriteManifest(held->manifest), {}, 0}};
    for (const bundle::ManifestEntry& entry : held->manifest.entries) {
        entries.push_back({entry.name, {}, {}, 0});
    }
    // The loop above took over the names alone; the contents come from the parsed bundle, with the
    // profile turned back into registry text.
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
    // If the bundle cannot be made, value() throws and the test ends here, before any program is
    // started.
    const std::string sound = bundle::BundleBytes(SmallBundle(), 1'766'689'200, &error).value();

    const fs::path good = folder / L"work.yxmig";
    WriteBytes(good, sound);
    const Ran verified = RunProgram(kExe, {L"verify", good.wstring()});
    EXPECT_EQ(verified.status, 0u) << verified.err;
    // The path went in as UTF-16 and is expected back as UTF-8, so the folder's ü has to come out
    // as two bytes.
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
    // The first case swaps X for Y and stays at 15 bytes, so the size still fits and the digest
    // has to catch it. The second renames the entry while the manifest still lists the old name;
    // the message expected is the one about the name itself. Each message ends with its line
    // break, which the import check below cuts off.
    const Case cases[] = {
        {"a file changed on the way, of its own size",
         [](auto& entries) { entries[2].bytes = "***MENUGROUP=Y\n"; },
         "is refused: entry \"files/orvik.mnu\" differs from the manifest's SHA-256: it is "
         "damaged or was changed\n"},
        {"a name that climbs out", [](auto& entries) { entries[2].name = "files/../orvik.mnu"; },
         "is refused: entry \"files/../orvik.mnu\" has a \"..\" part\n"},
    };
    for (const Case& each : cases) {
        // Taken afresh from the sound archive, so that one case's damage does not carry over into
        // the next.
        std::vector<bundle::ZipEntry> entries = EntriesOf(sound);
        each.spoil(entries);
        const fs::path spoiled = folder / L"spoiled.yxmig";
        WriteBytes(spoiled, bundle::ZipArchiveBytes(entries, "", 0, {}, &error).value());
        const Ran refused = RunProgram(kExe, {L"verify", spoiled.wstring()});
        EXPECT_EQ(refused.status, 11u) << each.what;
        EXPECT_EQ(refused.out, "") << each.what;
        EXPECT_NE(refused.err.find(each.message), std::string::npos)
            << each.what << ": " << refused.err;
        // import checks the bundle whole before it looks for ORVIK at all.
        const Ran notImported = RunProgram(kExe, {L"import", L"--yes", spoiled.wstring()});
        EXPECT_EQ(notImported.status, 11u) << each.what;
        // The same refusal with a longer ending: the message loses its last character, the line
        // break, and goes on, as in: has a ".." part; nothing was changed.
        EXPECT_NE(notImported.err.find(each.message.substr(0, each.message.size() - 1) +
                                       "; nothing was changed\n"),
                  std::string::npos)
            << each.what << ": " << notImported.err;
    }

    const Ran missing = RunProgram(kExe, {L"verify", (folder / L"none.yxmig").wstring()});
    EXPECT_EQ(missing.status, 11u);
    EXPECT_NE(missing.err.find("none.yxmig cannot be read: "), std::string::npos) << missing.err;
    // The file given is the sound one, so the option alone earns status 2, where a bundle that is
    // refused or cannot be read gives 11.
    const Ran usage = RunProgram(kExe, {L"verify", L"--prefix", L"x", good.wstring()});
    EXPECT_EQ(usage.status, 2u);
    EXPECT_NE(usage.err.find("'yxmigrate verify' takes only the bundle's file, not --prefix"),
              std::string::npos)
        << usage.err;
}

// The earlier release of this computer's registry and disk, exported as the dialog of the
// running ORVIK would choose it: the bundle Linux writes from a prefix.
TEST(ExeBundleTest, ExportWritesTheEarlierReleaseFromThisComputer) {
    OrvikMachine machine({});
    // With the catalogue in place, the running release settles which earlier release is exported.
    // The test removes it further down to see the export ask for a name instead.
    fs::copy_file(kCatalogue, fs::path(machine.Root()) / L"ORVIK 2010" / L"Migrate.xml");
    const fs::path file = fs::path(machine.Root()) / L"Work ü.yxmig";
    const Ran ran = RunProgram(kExe, {L"export", file.wstring()});
    ASSERT_EQ(ran.status, 0u) << ran.err;
    EXPECT_EQ(ran.err, "");
    // Compared whole and not by a fragment. The 3 keys and 3 files counted here are the ones
    // listed one by one below.
    EXPECT_EQ(ran.out,
              "Exported ORVIK 2009 Eng, profile \"Work\" (3 keys, 2 values), and 3 "
              "support files to " +
                  Utf16ToUtf8(Narrow16(file.wstring())) + "\n");

    const std::string bytes = Contents(file);
    bundle::BundleProblem problem;
    const auto held = bundle::ReadBundle(bytes, &problem);
    ASSERT_TRUE(held) << problem.message;
    const bundle::SourceRelease& source = held->manifest.source;
    EXPECT_EQ(source.release, "ORVIK 2009 Eng");
    EXPECT_EQ(source.language, "ENG");
    EXPECT_EQ(source.bitness, 64);
    EXPECT_EQ(source.installDirectory, Utf16ToUtf8(Narrow16(machine.Root())) + "\\ORVIK 2009");
    EXPECT_EQ(source.profileKey,
              "HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Work");
    // The import reads this folder from the bundle to rewrite paths below it; at() throws if the
    // export did not record it.
    EXPECT_FALSE(source.userFolders.at("USERPROFILE").empty());
    std::vector<std::string> keys;
    for (const bundle::RegTextKey& key : held->profile) {
        // Cuts the profile's own key off the front, which leaves an empty string for the root and
        // \Settings for a subkey. The length is counted in UTF-8 bytes but used on UTF-16 units,
        // which agree because this key is plain ASCII.
        keys.push_back(Utf16ToUtf8(key.path.substr(source.profileKey.size())));
    }
    // A vector, so the order counts as well: the root key comes before its subkeys.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "\\Settings", "\\Tools"}));
    std::map<std::string, std::string> files;
    for (const bundle::BundleFile& each : held->files) {
        files[Utf16ToUtf8(each.windowsName)] = each.bytes;
        EXPECT_NE(each.fileTime, 0u);
    }
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{
                  {"Fonts\\a.shx", "font"}, {"ORVIK.lin", "product lines"}, {"keys.ick", "keys"}}));

    // Several earlier releases and no running ORVIK to choose: the user names one.
    fs::remove(fs::path(machine.Root()) / L"ORVIK 2010" / L"Migrate.xml");
    const Ran unchosen = RunProgram(kExe, {L"export", file.wstring()});
    EXPECT_EQ(unchosen.status, 2u);
    EXPECT_NE(unchosen.err.find("this computer holds several earlier releases (ORVIK 2009 Eng, "
                                "ORVIK 2009 SP1 Eng): name one with --release\n"),
              std::string::npos)
        << unchosen.err;
    // The same export with the release named succeeds, and the items option brings the 3 files
    // down to 1.
    const Ran named = RunProgram(
        kExe, {L"export", L"--release", L"ORVIK 2009 Eng", L"--items", L"fonts", file.wstring()});
    EXPECT_EQ(named.status, 0u) << named.err;
    EXPECT_NE(named.out.find("and 1 support files"), std::string::npos) << named.out;
}

// Every key and value below HKEY_CURRENT_USER\Software\Tarnwick, and every file of the running
// release's directory but its catalogue: what a migration writes.
Snapshot Take(const OrvikMachine& machine) {
    // Registry entries and files share one map, and the "file " in front of a path tells the two
    // apart. Paths are taken relative to the release's directory, and a directory without files
    // leaves no trace in the snapshot.
    Snapshot snapshot;
    SnapshotKey(HKEY_CURRENT_USER, L"Software\\Tarnwick", &snapshot);
    const fs::path running = fs::path(machine.Root()) / L"ORVIK 2010";
    for (const auto& entry : fs::recursive_directory_iterator(running)) {
        if (entry.is_regular_file() && entry.path().filename() != L"Migrate.xml") {
            snapshot[L"file " + fs::relative(entry.path(), running).wstring()] =
                Contents(entry.path());
        }
    }
    return snapshot;
}

// The earlier release exported, gone from this computer, and imported from its bundle: the
// same profile and files as the migration from the installed release, the path below the old
// user's folder given this user's and listed, and undo gives back the state before.
TEST(ExeBundleTest, AnImportMigratesAsTheInstalledReleaseWouldAndIsUndone) {
    OrvikMachine machine({});
    fs::copy_file(kCatalogue, fs::path(machine.Root()) / L"ORVIK 2010" / L"Migrate.xml");
    // Taken before the first command changes anything; both undo runs are measured against it.
    const Snapshot before = Take(machine);
    const Ran migrated = RunProgram(kExe, {L"--yes", L"--explicit"});
    // What the catalogue asks for and the fixture lacks is passed over (status 9) alike.
    ASSERT_TRUE(migrated.status == 0u || migrated.status == 9u) << migrated.err << migrated.out;
    // The yardstick for the import: what the migration from the installed release leaves behind.
    const Snapshot sameMachine = Take(machine);
    ASSERT_EQ(RunProgram(kExe, {L"undo"}).status, 0u);
    // Has to hold before going on, since the import must start from the same state as the
    // migration did for their results to be comparable.
    ASSERT_EQ(Take(machine), before);

    const fs::path exported = fs::path(machine.Root()) / L"exported.yxmig";
    ASSERT_EQ(RunProgram(kExe, {L"export", exported.wstring()}).status, 0u);
    // As made by another user elsewhere: a value below that user's folder.
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(Contents(exported), &problem);
    ASSERT_TRUE(held) << problem.message;
    held->manifest.source.userFolders["USERPROFILE"] = "C:\\Users\\olduser";
    const std::u16string lastDirectory = u"C:\\Users\\olduser\\Drawings";
    bundle::RegTextValue value{u"LastDir", REG_SZ, {}};
    // REG_SZ data is UTF-16 with the low byte first and a closing null, so C is stored as 43 00.
    // The path has 25 characters, which with the null makes 26 units or 52 bytes.
    for (const char16_t c : lastDirectory + u'\0') {
        value.data.push_back(static_cast<std::uint8_t>(c));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // Index 1 is the first key below the profile's root. The expected report further down takes
    // the key's name from the same element and does not spell it out.
    held->profile.at(1).values.push_back(value);
    std::string error;
    const fs::path file = fs::path(machine.Root()) / L"Work.yxmig";
    // Packed again by BundleBytes, so that the manifest fits the changed profile; otherwise the
    // import would refuse the bundle before it looked at any path.
    WriteBytes(file, bundle::BundleBytes(*held, 1'766'689'200, &error).value());
    // The earlier release gone: only the bundle holds it.
    fs::remove_all(fs::path(machine.Root()) / L"ORVIK 2009");
    // The profiles lie below the current user's key, and the machine's key is cleared as well, so
    // the import cannot fall back on an installed release.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Norvale Corvane");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvale Corvane");

    const Ran imported = RunProgram(kExe, {L"import", L"--yes", file.wstring()});
    ASSERT_EQ(imported.status, migrated.status) << imported.err << imported.out;
    EXPECT_NE(imported.out.find("Imported from the bundle of ORVIK 2009 Eng, profile \"Work\""),
              std::string::npos)
        << imported.out;
    // The child inherits this environment, so its own user folder is the one read here.
    const std::string userFolder = Utf16ToUtf8(Narrow16(_wgetenv(L"USERPROFILE")));
    EXPECT_NE(imported.out.find("Paths given this machine's:\n  HKEY_CURRENT_USER\\Software\\"
                                "Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Work\\" +
                                Utf16ToUtf8(held->profile.at(1).path.substr(
                                    held->profile.at(1).path.rfind(u'\\') + 1)) +
                                " \"LastDir\"\n    C:\\Users\\olduser\\Drawings\n    -> " +
                                userFolder + "\\Drawings\n"),
              std::string::npos)
        << imported.out;
    Snapshot afterImport = Take(machine);
    // The value was put into the bundle by hand and the migration never saw it, so it is dropped
    // before the two states are compared.
    std::erase_if(afterImport, [](const auto& entry) {
        return entry.first.find(L"LastDir") != std::wstring::npos;
    });
    EXPECT_EQ(afterImport, sameMachine);

    const Ran undone = RunProgram(kExe, {L"undo"});
    EXPECT_EQ(undone.status, 0u) << undone.err;
    // Compared without dropping anything, so undo has to take the added value away too.
    EXPECT_EQ(Take(machine), before);
}

}  // namespace
}  // namespace yx::test
