// MigrateFiles: which support files each item bit copies, and where.
#include <algorithm>

#include "common/case_fold.h"
#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

// Builds one source installation and an empty target under the test's file root, then runs
// MigrateFiles on its own, without the registry stage. Each source file holds its own relative
// path as content, so a dump of the target tells which source file arrived under which name.
// "readme.txt" belongs to no item and appears in no expected tree.
class MigrateFilesTest : public EngineTest {
  protected:
    void SetUp() override {
        source_ = files_->Root() + u"\\Old";
        target_ = files_->Root() + u"\\New";
        // An earlier installation with one of each kind of support file:
        for (const char16_t* name :
             {u"Fonts\\a.shx", u"Fonts\\Sub\\b.ttf", u"Patterns\\talmiso.pat",
              u"Patterns\\Orvik.PAT", u"Patterns\\mine.pat", u"Patterns\\TALM_OLD.pat",
              u"Patterns\\hatch.sld", u"ORVIK.lin", u"mine.lin", u"main.mnu", u"main.mns",
              u"any.xml", u"tool.icm", u"keys.ick", u"alias.ica", u"alias.pgp", u"readme.txt"}) {
            const std::u16string path = source_ + u"\\" + name;
            files_->WriteFile(path, Utf16ToUtf8(name));
        }
        // The target has to exist before the first copy; left empty, it dumps as "", which the
        // cases that copy nothing compare with.
        files_->MakeDirectory(target_);
        session_.m_strSrcFolder = source_;
        session_.m_strCurFolder = target_;
    }
    // Sets the mask and dumps the target afterwards. Folders changed by a test beforehand stay in
    // force, and the target is not emptied between calls, so a second call works on top of what
    // the first one left.
    std::string Migrate(std::uint32_t mask) {
        session_.m_dwItems = mask;
        session_.MigrateFiles();
        return files_->DumpTree(target_);
    }

    std::u16string source_;
    std::u16string target_;
};

// One mask and the tree it must produce. In that text a directory is a line ending in a backslash
// and a file is its path with its content in quotes; capitals sort before small letters, so
// "Orvik.PAT" comes ahead of "hatch.sld".
struct FilesCase {
    const char* name;
    std::uint32_t mask;
    const char* expected;  // the target's tree
};

// By name: printed as raw bytes, the padding inside the struct would be read uninitialised.
void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class FileItemTest : public MigrateFilesTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(FileItemTest, CopiesTheFilesOfTheChosenItems) {
    EXPECT_EQ(Migrate(GetParam().mask), GetParam().expected);
}

// The two hatch bits split the patterns by name: "talmiso.pat" and "Orvik.PAT" go with the product
// bit, "mine.pat" and "TALM_OLD.pat" with the user bit. The slide "hatch.sld" goes with either
// bit, so it stands in all three hatch trees. The last case sets registry items alone and must
// leave the target empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileItemTest,
    ::testing::Values(
        FilesCase{"Fonts", MIG_FONT_FILES,
                  "Fonts\\\nFonts\\Sub\\\nFonts\\Sub\\b.ttf = \"Fonts\\Sub\\b.ttf\"\n"
                  "Fonts\\a.shx = \"Fonts\\a.shx\"\n"},
        FilesCase{"BothHatchBits", MIG_PRODUCT_HATCH | MIG_USER_HATCH,
                  "Patterns\\\nPatterns\\Orvik.PAT = \"Patterns\\Orvik.PAT\"\n"
                  "Patterns\\TALM_OLD.pat = \"Patterns\\TALM_OLD.pat\"\n"
                  "Patterns\\hatch.sld = \"Patterns\\hatch.sld\"\n"
                  "Patterns\\mine.pat = \"Patterns\\mine.pat\"\n"
                  "Patterns\\talmiso.pat = \"Patterns\\talmiso.pat\"\n"},
        FilesCase{"ProductHatch", MIG_PRODUCT_HATCH,
                  "Patterns\\\nPatterns\\Orvik.PAT = \"Patterns\\Orvik.PAT\"\n"
                  "Patterns\\hatch.sld = \"Patterns\\hatch.sld\"\n"
                  "Patterns\\talmiso.pat = \"Patterns\\talmiso.pat\"\n"},
        FilesCase{"UserHatch", MIG_USER_HATCH,
                  "Patterns\\\nPatterns\\TALM_OLD.pat = \"Patterns\\TALM_OLD.pat\"\n"
                  "Patterns\\hatch.sld = \"Patterns\\hatch.sld\"\n"
                  "Patterns\\mine.pat = \"Patterns\\mine.pat\"\n"},
        FilesCase{"BothLineTypes", MIG_PRODUCT_LINETYPE | MIG_USER_LINETYPE,
                  "ORVIK.lin = \"ORVIK.lin\"\nmine.lin = \"mine.lin\"\n"},
        FilesCase{"ProductLineTypes", MIG_PRODUCT_LINETYPE, "ORVIK.lin = \"ORVIK.lin\"\n"},
        FilesCase{"UserLineTypes", MIG_USER_LINETYPE, "mine.lin = \"mine.lin\"\n"},
        FilesCase{"Menus", MIG_MENU_FILES,
                  "any.xml = \"any.xml\"\nmain.mns = \"main.mns\"\nmain.mnu = \"main.mnu\"\n"
                  "tool.icm = \"tool.icm\"\n"},
        FilesCase{"Keyboard", MIG_KEYBOARD_FILES, "keys.ick = \"keys.ick\"\n"},
        FilesCase{"Aliases", MIG_ALIAS_FILES,
                  "alias.ica = \"alias.ica\"\nalias.pgp = \"alias.pgp\"\n"},
        FilesCase{"RegistryItemsCopyNoFile", MIG_SYSVARS | MIG_ACCELERATORS | MIG_ALIASES, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole part before the extension has to match, not just its beginning or end: "TALM.pat"
// passes while "TALM_OLD.pat" and "myorvik.pat" do not. A name without an extension, such as
// "TALM", is refused too.
TEST(ProductDefinedNameTest, TellsProductFilesByTheirBaseNameInAnyCase) {
    for (const char16_t* name : {u"talmiso.pat", u"Orvik.PAT", u"TALM.pat", u"orvikiso.lin"}) {
        EXPECT_TRUE(IsProductDefinedName(name)) << Utf16ToUtf8(name);
    }
    for (const char16_t* name :
         {u"ORVIK2.pat", u"myorvik.pat", u"TALM_OLD.pat", u"TALM", u".pat", u""}) {
        EXPECT_FALSE(IsProductDefinedName(name)) << Utf16ToUtf8(name);
    }
}

TEST_F(MigrateFilesTest, AnEmptyInstallationDirectoryCopiesNothing) {
    session_.m_strSrcFolder.clear();
    EXPECT_EQ(Migrate(MIG_ALL), "");
    // The source is put back before the target is cleared, so that each half of the test has
    // exactly one empty path.
    session_.m_strSrcFolder = source_;
    session_.m_strCurFolder.clear();
    session_.m_dwItems = MIG_ALL;
    session_.MigrateFiles();
    EXPECT_EQ(files_->DumpTree(source_).find("New"), std::string::npos);
}

// With both hatch bits set the patterns go by a wildcard copy, which creates the destination
// directory even though this source directory holds no file.
TEST_F(MigrateFilesTest, PatternsDirectoryIsMadeByTheWildcardCopyEvenWithoutAMatch) {
    const std::u16string bare = files_->Root() + u"\\Bare";
    files_->MakeDirectory(bare + u"\\Patterns");
    session_.m_strSrcFolder = bare;
    EXPECT_EQ(Migrate(MIG_PRODUCT_HATCH | MIG_USER_HATCH), "Patterns\\\n");
}

// The file-by-file path copies nothing here, but the slides' wildcard copy still makes the
// directory.
TEST_F(MigrateFilesTest, OneHatchBitWithoutItsKindOfFileStillGetsThePatternsDirectory) {
    // "mine.pat" is a user pattern, so the product bit finds nothing of its own kind here.
    files_->WriteFile(files_->Root() + u"\\Bare\\Patterns\\mine.pat", "m");
    session_.m_strSrcFolder = files_->Root() + u"\\Bare";
    EXPECT_EQ(Migrate(MIG_PRODUCT_HATCH), "Patterns\\\n");
}

// The existing file differs from the incoming one in case and is read-only. It must still be
// replaced: the target keeps its spelling "MAIN.MNU" but gets the new content and the source's
// modification time, while "own.mnu" has no counterpart and stays.
TEST_F(MigrateFilesTest, ReplacesSameNamedFilesAndLeavesOthers) {
    files_->WriteFile(target_ + u"\\MAIN.MNU", "old menu");
    files_->WriteFile(target_ + u"\\own.mnu", "own");
    files_->SetReadOnly(target_ + u"\\MAIN.MNU");
    files_->SetModificationTime(source_ + u"\\main.mnu", 1300000000);
    session_.SetObserver(&observer_);
    EXPECT_EQ(Migrate(MIG_KEYBOARD_FILES | MIG_MENU_FILES),
              "MAIN.MNU = \"main.mnu\"\nany.xml = \"any.xml\"\nkeys.ick = \"keys.ick\"\n"
              "main.mns = \"main.mns\"\nown.mnu = \"own\"\ntool.icm = \"tool.icm\"\n");
    EXPECT_EQ(files_->ModificationTime(target_ + u"\\MAIN.MNU"), 1300000000);
    if (files_->TellsCopiedFiles()) {
        // Four menu files and one keyboard file make five events. The size is asserted first
        // because the next check indexes the list.
        ASSERT_EQ(observer_.events.size(), 5u);
        EXPECT_EQ(observer_.events[0],
                  Utf16ToUtf8(u"file " + source_ + u"\\main.mnu -> " + target_ + u"\\MAIN.MNU"));
    } else {
        EXPECT_TRUE(observer_.events.empty());
    }
}

TEST_F(MigrateFilesTest, ADestinationThatCannotBeMadeSkipsThatCopyAndTheRestGoes) {
    files_->WriteFile(target_ + u"\\Patterns", "a file where the directory should be");
    session_.SetObserver(&observer_);
    EXPECT_EQ(Migrate(MIG_PRODUCT_HATCH | MIG_USER_HATCH | MIG_KEYBOARD_FILES),
              "Patterns = \"a file where the directory should be\"\nkeys.ick = \"keys.ick\"\n");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(observer_.events.front().rfind("no destination ", 0), 0u) << observer_.events.front();
}

// Menu files go into the running release's installation, which is often its executable's
// directory: an earlier release's "Migrate.xml" must not replace the catalogue read there,
// while every other "*.xml" goes, and the one passed over is told. Elsewhere it is an
// ordinary file.
TEST_F(MigrateFilesTest, MenuFilesNeverReplaceTheCatalogueBesideTheRunningExecutable) {
    files_->WriteFile(source_ + u"\\Migrate.xml", "earlier catalogue");
    // A directory whose name fits "*.xml" is copied along with its contents.
    files_->WriteFile(source_ + u"\\Toolbars.xml\\inner.txt", "a directory that matches");
    files_->WriteFile(target_ + u"\\MIGRATE.XML", "running catalogue");
    session_.SetObserver(&observer_);
    // The second spelling is the same directory in capitals: the check for the executable's
    // directory has to ignore case, or the catalogue would be replaced on that pass.
    for (const std::u16string& executable :
         {target_ + u"\\orvik.exe", ToUpper(target_) + u"\\ORVIK.EXE"}) {
        modules_.SetExecutablePath(executable);
        // Cleared on each pass, so that the count of exactly one notice below belongs to this run
        // alone.
        observer_.events.clear();

        EXPECT_EQ(Migrate(MIG_MENU_FILES),
                  "MIGRATE.XML = \"running catalogue\"\nToolbars.xml\\\n"
                  "Toolbars.xml\\inner.txt = \"a directory that matches\"\n"
                  "any.xml = \"any.xml\"\nmain.mns = \"main.mns\"\nmain.mnu = \"main.mnu\"\n"
                  "tool.icm = \"tool.icm\"\n")
            << Utf16ToUtf8(executable);
        const std::string kept = Utf16ToUtf8(u"kept the running catalogue " + target_ +
                                             u"\\Migrate.xml, not " + source_ + u"\\Migrate.xml");
        EXPECT_EQ(std::count(observer_.events.begin(), observer_.events.end(), kept), 1)
            << Utf16ToUtf8(executable);
    }

    // With the executable in another directory the same file is replaced, though it keeps its old
    // spelling on disk.
    modules_.SetExecutablePath(files_->Root() + u"\\Elsewhere\\orvik.exe");
    Migrate(MIG_MENU_FILES);
    EXPECT_EQ(files_->ReadFile(target_ + u"\\MIGRATE.XML"), "earlier catalogue");
}

// A source path longer than 260 code units is carried whole, never cut to a path that could
// name another file or directory, and copied in both worlds although the Windows shell
// copies nothing that deep.
TEST_F(MigrateFilesTest, LongSourcePathsAreCarriedWhole) {
    std::u16string deep = files_->Root();
    while (deep.size() < 300) {
        deep += u"\\" + std::u16string(40, u'd');
    }
    files_->WriteFile(deep + u"\\keys.ick", "deep keys");
    // A decoy where a cut path would lead: 250 units of directory and 9 of "\\keys.ick" make 259,
    // short enough for the classic Windows limit. If the source path were shortened to that
    // directory, "wrong keys" would turn up in the target.
    files_->WriteFile(deep.substr(0, 250) + u"\\keys.ick", "wrong keys");
    session_.m_strSrcFolder = deep;
    EXPECT_EQ(Migrate(MIG_KEYBOARD_FILES), "keys.ick = \"deep keys\"\n");
}

}  // namespace
}  // namespace yx::test
