// LoadCatalogue: what the running release, help fields and result are for each catalogue.
#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"
#include "tests/session/session_fixture.h"

namespace yx {
namespace {

// Checks what LoadCatalogue leaves in a session: the running release, the two help fields, the
// parsed document and the returned flag. The tests put a catalogue into the fake file system under
// one path, load it and compare the session's fields. The flag follows the version, so a catalogue
// whose CurVersion is refused returns false even though its help topic has been read. Tests that
// load several catalogues build a new session for each, so no field can carry over from an earlier
// load.
constexpr char16_t kPath[] = u"C:\\Prog\\App\\Migrate.xml";

class LoadCatalogueTest : public test::SessionTest {
  protected:
    // Adding a file under the same path again gives that path new contents, which lets one test
    // load several catalogues in turn.
    bool Load(std::string_view xml) {
        files.AddFile(kPath, xml);
        return session.LoadCatalogue(kPath);
    }
};

TEST_F(LoadCatalogueTest, FreshSessionIsEmptyWithEveryItemChosen) {
    EXPECT_EQ(session.m_dwItems, MIG_ALL);
    // The literal pins the mask itself: 2047 is 0x7FF, the eleven lowest bits set. Adding or
    // removing an item in MIG_ALL must fail here.
    EXPECT_EQ(session.m_dwItems, 2047u);
    EXPECT_TRUE(session.m_strCurRelease.empty());
    EXPECT_TRUE(session.m_strHelpFile.empty());
    EXPECT_TRUE(session.m_strHelpKeyword.empty());
    EXPECT_TRUE(session.m_lstReleases.empty());
    EXPECT_TRUE(session.m_strSrcRelease.empty());
    EXPECT_TRUE(session.m_strCurFolder.empty());
    EXPECT_TRUE(session.m_strSrcFolder.empty());
    EXPECT_FALSE(session.m_xmlCatalogue.IsLoaded());
}

// The help element is optional: its absence neither fails the load nor sets either help field.
TEST_F(LoadCatalogueTest, MinimalCatalogueGivesTheVersionAndNoHelp) {
    EXPECT_TRUE(Load(R"(<Migrate><CurVersion Version="ORVIK 2010"/></Migrate>)"));
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010");
    EXPECT_EQ(session.m_strHelpFile, u"");
    EXPECT_EQ(session.m_strHelpKeyword, u"");
    EXPECT_TRUE(session.m_xmlCatalogue.IsLoaded());
}

// Unknown elements and attributes, comments, processing instructions and content nested in
// CurVersion must all be passed over. The release is kept whole, with its " Pro" suffix, not cut
// down to the part that was checked.
TEST_F(LoadCatalogueTest, FullCatalogueGivesVersionAndHelpAndKeepsTheDocument) {
    EXPECT_TRUE(Load(R"(<?xml version="1.0" encoding="utf-8"?>
<!-- shipped catalogue -->
<Migrate Unknown="x">
  <Other/>
  <CurVersion Version="ORVIK 2010 Pro" Extra="y"><Nested/>text</CurVersion>
  <?pi data?>
  <HTMLHelp FilePath="Help\Guide.chm" KeyWord="Migrate"/>
  <Root name="SystemVars"><Key Src="Settings" Dest="Settings"/></Root>
</Migrate>)"));
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010 Pro");
    EXPECT_EQ(session.m_strHelpFile, u"Help\\Guide.chm");
    EXPECT_EQ(session.m_strHelpKeyword, u"Migrate");

    // The document stays for the registry migration, which walks it again from the top.
    session.m_xmlCatalogue.RewindToTop();
    ASSERT_TRUE(session.m_xmlCatalogue.FindElement(u"Migrate"));
    ASSERT_TRUE(session.m_xmlCatalogue.FindChildElement(u"Root"));
    EXPECT_EQ(session.m_xmlCatalogue.GetChildAttribute(u"name"), u"SystemVars");
}

// The texts differ from an accepted one in year, spacing, length, digits or prefix. "ORVIK 20100"
// fails although "ORVIK 2010 Pro" passes, so what follows the year counts too, and the match must
// start at the first character.
TEST_F(LoadCatalogueTest, VersionsFailingTheCheckLeaveTheReleaseEmpty) {
    for (const char* version : {"ORVIK 2009", "ORVIK2010", " ORVIK 2010", "ORVIK 20100",
                                "ORVIK 201", "ORVIK ABCD", "My ORVIK 2010", ""}) {
        CMigrateSession fresh(registry, files, modules);
        files.AddFile(kPath, std::string("<Migrate><CurVersion Version=\"") + version +
                                 "\"/><HTMLHelp FilePath=\"h.chm\" KeyWord=\"k\"/></Migrate>");
        EXPECT_FALSE(fresh.LoadCatalogue(kPath)) << version;
        EXPECT_EQ(fresh.m_strCurRelease, u"") << version;
        // The help topic is read all the same.
        EXPECT_EQ(fresh.m_strHelpFile, u"h.chm") << version;
        EXPECT_EQ(fresh.m_strHelpKeyword, u"k") << version;
    }
}

// The parser resolves &#32; to a space and &#x32; to the digit 2, so the check sees "ORVIK" + " "
// + "2" + "010". Checking the raw attribute text would refuse this catalogue.
TEST_F(LoadCatalogueTest, VersionWrittenWithReferencesIsCheckedAfterDecoding) {
    EXPECT_TRUE(Load(R"(<Migrate><CurVersion Version="ORVIK&#32;&#x32;010"/></Migrate>)"));
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010");
}

// The search for help goes forward from the version element, so document order matters: an
// HTMLHelp placed earlier is passed by, and the first one after CurVersion supplies both fields.
TEST_F(LoadCatalogueTest, HelpBeforeTheVersionIsNotReadButASecondOneAfterItIs) {
    EXPECT_TRUE(Load(R"(<Migrate>
  <HTMLHelp FilePath="before.chm" KeyWord="before"/>
  <CurVersion Version="ORVIK 2010"/>
</Migrate>)"));
    EXPECT_EQ(session.m_strHelpFile, u"");
    EXPECT_EQ(session.m_strHelpKeyword, u"");

    CMigrateSession second(registry, files, modules);
    files.AddFile(kPath, R"(<Migrate>
  <HTMLHelp FilePath="before.chm" KeyWord="before"/>
  <CurVersion Version="ORVIK 2010"/>
  <HTMLHelp FilePath="after.chm" KeyWord="after"/>
</Migrate>)");
    EXPECT_TRUE(second.LoadCatalogue(kPath));
    EXPECT_EQ(second.m_strHelpFile, u"after.chm");
    EXPECT_EQ(second.m_strHelpKeyword, u"after");
}

// A failed search for the version must not use up the children: the help search still starts at
// the first of them and takes a.chm, not b.chm.
TEST_F(LoadCatalogueTest, WithoutAVersionTheFirstHelpIsRead) {
    EXPECT_FALSE(Load(R"(<Migrate><HTMLHelp FilePath="a.chm" KeyWord="a"/>
<HTMLHelp FilePath="b.chm" KeyWord="b"/></Migrate>)"));
    EXPECT_EQ(session.m_strCurRelease, u"");
    EXPECT_EQ(session.m_strHelpFile, u"a.chm");
    EXPECT_EQ(session.m_strHelpKeyword, u"a");
}

// The first CurVersion decides alone. A later one that would pass the check is not tried.
TEST_F(LoadCatalogueTest, OnlyTheFirstVersionCounts) {
    EXPECT_FALSE(Load(R"(<Migrate><CurVersion Version="ORVIK 2009"/>
<CurVersion Version="ORVIK 2010"/></Migrate>)"));
    EXPECT_EQ(session.m_strCurRelease, u"");
}

// A help element that is found sets both fields, even from an attribute it lacks. The stale values
// show the difference between writing an empty string and leaving the field alone.
TEST_F(LoadCatalogueTest, MissingHelpAttributeSetsThatFieldEmpty) {
    session.m_strHelpFile = u"stale";
    session.m_strHelpKeyword = u"stale";
    EXPECT_TRUE(
        Load(R"(<Migrate><CurVersion Version="ORVIK 2010"/><HTMLHelp KeyWord="k"/></Migrate>)"));
    EXPECT_EQ(session.m_strHelpFile, u"");
    EXPECT_EQ(session.m_strHelpKeyword, u"k");
}

// The cases fall into two groups. A file that is absent or not well-formed leaves no document
// loaded, while one that parses but has no top-level "Migrate" stays loaded and is merely not
// used. XML names are case-sensitive, so "migrate" belongs to the second group. The HTMLHelp in
// those documents would overwrite "kept" if it were read.
TEST_F(LoadCatalogueTest, UnusableFilesLeaveTheSessionUnchanged) {
    const struct {
        const char* what;
        const char* xml;  // null: no file at all
        bool documentKept;
    } cases[] = {
        {"missing file", nullptr, false},
        {"empty file", "", false},
        {"two top-level elements",
         "<Migrate><CurVersion Version=\"ORVIK 2010\"/></Migrate><Migrate/>", false},
        {"unclosed element", "<Migrate><CurVersion Version=\"ORVIK 2010\"/>", false},
        {"another top-level element",
         "<Catalogue><CurVersion Version=\"ORVIK 2010\"/><HTMLHelp FilePath=\"x\"/></Catalogue>",
         true},
        {"names in another case",
         "<migrate><curversion Version=\"ORVIK 2010\"/><HTMLHelp FilePath=\"x\"/></migrate>", true},
    };
    for (const auto& c : cases) {
        // A file system per case keeps the missing file really missing, whatever the other cases
        // or the fixture have added under this path.
        test::FakeFileSystem own;
        if (c.xml != nullptr) {
            own.AddFile(kPath, c.xml);
        }
        CMigrateSession fresh(registry, own, modules);
        fresh.m_strHelpFile = u"kept";
        EXPECT_FALSE(fresh.LoadCatalogue(kPath)) << c.what;
        EXPECT_EQ(fresh.m_strCurRelease, u"") << c.what;
        EXPECT_EQ(fresh.m_strHelpFile, u"kept") << c.what;
        EXPECT_EQ(fresh.m_xmlCatalogue.IsLoaded(), c.documentKept) << c.what;
    }
}

// The fixture's keyword has characters outside ASCII, so a wrong byte order or a lossy conversion
// would show in the comparison.
TEST_F(LoadCatalogueTest, Utf16CatalogueLoadsLikeTheSameInUtf8) {
    files.MapFile(kPath, test::TestDataPath("encodings/utf16le_bom.xml"));
    EXPECT_TRUE(session.LoadCatalogue(kPath));
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010");
    EXPECT_EQ(session.m_strHelpKeyword, u"Migración € 移行");
}

}  // namespace
}  // namespace yx
