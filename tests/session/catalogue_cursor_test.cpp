// The cursor's rules, which are what give the catalogue format its order rules.
#include "session/catalogue_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_file_system.h"

namespace yx {
namespace {

// Copies one byte per character of the view. A view made from a C string ends at the first NUL, so
// a case text cannot hold a NUL byte; an empty text gives an empty vector.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One row of the table below: the document, and the result expected both from the load and from
// IsLoaded afterwards. The first field only labels the row in a failure message.
struct FormCase {
    const char* what;
    const char* text;
    bool loads;
};

TEST(CatalogueCursorTest, LoadsOnlyWellFormedDocumentsWithOneTopLevelElement) {
    // References such as &#0; are plain ASCII here, for the cursor to decode, while \x01 puts the
    // real control byte into the text. A C++ hex escape takes in every hex digit that follows, so
    // it ends safely only because a backslash comes next.
    const FormCase cases[] = {
        {"one element", "<Migrate/>", true},
        {"comments, instructions and doctype around it",
         "<?xml version=\"1.0\"?><!DOCTYPE Migrate><!-- c --><?pi x?><Migrate/><!-- after -->\n",
         true},
        {"empty", "", false},
        {"white space only", " \r\n\t", false},
        {"a comment and no element", "<!-- nothing -->", false},
        {"two top-level elements", "<Migrate/><Migrate/>", false},
        {"start tag without end tag", "<Migrate><CurVersion Version=\"ORVIK 2010\">", false},
        {"end tag without start tag", "<Migrate/></Migrate>", false},
        {"crossed tags", "<Migrate><Root></Migrate></Root>", false},
        {"broken tag", "<Migrate <CurVersion/></Migrate>", false},
        {"unquoted attribute", "<Migrate><CurVersion Version=ORVIK/></Migrate>", false},
        {"text after the element", "<Migrate/>junk", false},
        {"text before the element", "junk<Migrate/>", false},
        // Markup XML allows, which a stricter reading must not refuse.
        {"quotes, > and escaped < in values",
         "<Migrate a='say \"x\" &lt; y' b=\"it's > z\"  c = 'n' d=\"]]>\"/>", true},
        {"references of every kind",
         "<Migrate a=\"&#65;&#x10FFFF;&amp;&quot;\">&apos;&gt;</Migrate>", true},
        {"< and & inside comments, CDATA and instructions",
         "<Migrate><!-- a < b & c - d --><![CDATA[x < y && z]]><?pi a & b <c>?></Migrate>", true},
        {"an instruction whose name only begins with xml",
         "<?xml version=\"1.0\"?><?xml-stylesheet href='a'?><Migrate/>", true},
        {"a doctype with an internal subset",
         "<!DOCTYPE Migrate [<!ELEMENT Migrate ANY><!-- it's > --><!ATTLIST Migrate a CDATA "
         "'<x>'>]><Migrate/>",
         true},
        // Faults of XML 1.0 that the parser alone lets pass.
        {"an attribute twice", "<Migrate><CurVersion Version=\"a\" Version=\"b\"/></Migrate>",
         false},
        {"attributes without white space between them", "<Migrate a=\"1\"b=\"2\"/>", false},
        {"< inside an attribute value", "<Migrate><HTMLHelp KeyWord=\"a<b\"/></Migrate>", false},
        {"an undeclared entity in a value", "<Migrate a=\"&nbsp;\"/>", false},
        {"an undeclared entity in text", "<Migrate>&copy;</Migrate>", false},
        {"an entity the subset declares, which is not expanded",
         "<!DOCTYPE Migrate [<!ENTITY v \"ORVIK\">]><Migrate a=\"&v;\"/>", false},
        {"a bare &", "<Migrate a=\"R&D\"/>", false},
        {"a reference without its ;", "<Migrate>&amp</Migrate>", false},
        {"a reference to a character XML does not allow", "<Migrate a=\"&#0;\"/>", false},
        {"a reference to a surrogate", "<Migrate>&#xD800;</Migrate>", false},
        {"a reference past the last character", "<Migrate>&#x110000;</Migrate>", false},
        {"a declaration after white space", " <?xml version=\"1.0\"?><Migrate/>", false},
        {"a declaration after a comment", "<!-- c --><?xml version=\"1.0\"?><Migrate/>", false},
        {"a declaration inside the element", "<Migrate><?xml version=\"1.0\"?></Migrate>", false},
        {"a declaration in capitals", "<?XML version=\"1.0\"?><Migrate/>", false},
        {"-- inside a comment", "<Migrate><!-- a -- b --></Migrate>", false},
        {"]]> in text", "<Migrate>a ]]> b</Migrate>", false},
        {"a control character", "<Migrate a=\"\x01\"/>", false},
    };
    for (const FormCase& c : cases) {
        // A new cursor for each row, so that IsLoaded cannot carry over from the row before.
        CatalogueCursor cursor;
        // EXPECT, not ASSERT, lets the remaining rows run after a failure.
        EXPECT_EQ(cursor.LoadFromBytes(Bytes(c.text)), c.loads) << c.what;
        EXPECT_EQ(cursor.IsLoaded(), c.loads) << c.what;
    }
}

// Takes one cursor through three loads in order: a missing file, a good one, a bad one. The last
// matters most, since a document is already held when it fails.
TEST(CatalogueCursorTest, MissingFileAndFailedReloadLeaveTheDocumentEmpty) {
    test::FakeFileSystem files;
    files.AddFile(u"C:\\App\\Good.xml", "<Migrate/>");
    // Bad because the start tag has no end tag.
    files.AddFile(u"C:\\App\\Bad.xml", "<Migrate>");
    CatalogueCursor cursor;
    EXPECT_FALSE(cursor.LoadFromFile(files, u"C:\\App\\Missing.xml"));
    EXPECT_FALSE(cursor.IsLoaded());

    // The path differs from the added one in case only, so this also relies on the fake file
    // system ignoring case. It is an ASSERT because the failed reload below proves nothing unless
    // a document was loaded first.
    ASSERT_TRUE(cursor.LoadFromFile(files, u"c:\\app\\GOOD.XML"));
    EXPECT_TRUE(cursor.IsLoaded());
    EXPECT_FALSE(cursor.LoadFromFile(files, u"C:\\App\\Bad.xml"));
    EXPECT_FALSE(cursor.IsLoaded());
    // Rewinding rules out the cursor's position as the reason for finding nothing: neither the
    // good document nor the start of the bad one may remain.
    cursor.RewindToTop();
    EXPECT_FALSE(cursor.FindElement(u"Migrate"));
}

// <Migrate>
//   <A n="1"/> <B n="1"/> <A n="2"/>
//   <Root n="r1"> <Key Src="k1"> <Value Src="v1"/> </Key> <Key Src="k2"/> </Root>
//   <Root n="r2"/>
// </Migrate>
constexpr char kTree[] = R"(<Migrate>
  <A n="1"/><!-- between --><B n="1">text is never read</B><A n="2"/>
  <Root n="r1"><Key Src="k1"><Value Src="v1"/></Key><Key Src="k2"/></Root>
  <Root n="r2"/>
</Migrate>)";

// Each test gets its own cursor over kTree, with Migrate as the current element and no child
// chosen yet. A failed ASSERT in SetUp keeps the test body from running.
class CursorWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cursor.LoadFromBytes(Bytes(kTree)));
        ASSERT_TRUE(cursor.FindElement(u"Migrate"));
    }
    CatalogueCursor cursor;
};

// Searches run forward only: A with n=1, then B, then A with n=2. The second search for A passes
// the first because B is by then the current child.
TEST_F(CursorWalkTest, ChildSearchContinuesAfterTheLastChildFound) {
    ASSERT_TRUE(cursor.FindChildElement(u"A"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"1");
    ASSERT_TRUE(cursor.FindChildElement(u"B"));
    ASSERT_TRUE(cursor.FindChildElement(u"A"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"2");

    // A failed search moves nothing, so B (before the second A) is not found again.
    EXPECT_FALSE(cursor.FindChildElement(u"A"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"2");
    EXPECT_FALSE(cursor.FindChildElement(u"B"));
    // Root follows the second A, so it is still found after two failed searches; had either moved
    // the position to the end, this would fail.
    ASSERT_TRUE(cursor.FindChildElement(u"Root"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"r1");
}

TEST_F(CursorWalkTest, NamesCompareWithCase) {
    EXPECT_FALSE(cursor.FindChildElement(u"a"));
    EXPECT_FALSE(cursor.FindChildElement(u"root"));
    ASSERT_TRUE(cursor.FindChildElement(u"A"));
    // The attribute is n, so N reads as an empty string, just like a missing attribute.
    EXPECT_EQ(cursor.GetChildAttribute(u"N"), u"");
    cursor.RewindToTop();
    EXPECT_FALSE(cursor.FindElement(u"migrate"));
    EXPECT_TRUE(cursor.FindElement(u"Migrate"));
}

TEST_F(CursorWalkTest, FindElementClearsTheChildAndRewindStartsAtTheTop) {
    ASSERT_TRUE(cursor.FindChildElement(u"B"));
    cursor.RewindToTop();
    // The rewind alone has dropped B as the child, before any new FindElement; B would have given
    // 1 here.
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"");
    EXPECT_FALSE(cursor.FindChildElement(u"A"));  // no current element
    ASSERT_TRUE(cursor.FindElement(u"Migrate"));
    // The first A stands before B, so getting n=1 shows that the search began again at the first
    // child. Going on from B would have given n=2.
    ASSERT_TRUE(cursor.FindChildElement(u"A"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"1");
    EXPECT_FALSE(cursor.FindElement(u"Migrate"));  // only one at the top; nothing moves
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"1");
}

TEST_F(CursorWalkTest, EnterAndLeaveWalkNestedElements) {
    ASSERT_TRUE(cursor.FindChildElement(u"Root"));
    // Makes Root r1 the current element, so the searches that follow see its children and no
    // longer those of Migrate.
    cursor.EnterChildElement();
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"");  // the child is cleared
    ASSERT_TRUE(cursor.FindChildElement(u"Key"));
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"k1");
    cursor.EnterChildElement();
    ASSERT_TRUE(cursor.FindChildElement(u"Value"));
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"v1");
    // This leaves Value as the child inside k1; the LeaveElement below replaces it with k1 itself.
    EXPECT_FALSE(cursor.FindChildElement(u"Key"));  // k1 holds no Key

    // Leaving makes the element left the current child, so the search goes on after it.
    cursor.LeaveElement();
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"k1");
    ASSERT_TRUE(cursor.FindChildElement(u"Key"));
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"k2");
    // The second leave goes from r1 back up to Migrate. The child is then r1, not k2, so the next
    // search for Root passes r1 and finds r2.
    cursor.LeaveElement();
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"r1");
    ASSERT_TRUE(cursor.FindChildElement(u"Root"));
    EXPECT_EQ(cursor.GetChildAttribute(u"n"), u"r2");
}

// Loads its own document, as kTree has neither references nor empty attributes.
TEST(CatalogueCursorAttributeTest, DecodesReferencesAndTrimsNothing) {
    CatalogueCursor cursor;
    ASSERT_TRUE(cursor.LoadFromBytes(Bytes(
        "<Migrate><Key Src=\"  a&amp;b&#32;&lt;c&gt;&#x20AC;&apos; \" Empty=\"\"/></Migrate>")));
    ASSERT_TRUE(cursor.FindElement(u"Migrate"));
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"");  // no current child yet
    ASSERT_TRUE(cursor.FindChildElement(u"Key"));
    // Traced from the left: two spaces stay, a&amp;b gives a&b, &#32; gives a space, &lt;c&gt;
    // gives <c>, &#x20AC; gives one UTF-16 unit, &apos; gives the quote, and the last space stays.
    EXPECT_EQ(cursor.GetChildAttribute(u"Src"), u"  a&b <c>\u20AC' ");
    // Empty is present and Missing is not, yet both read as an empty string, so callers cannot
    // tell the two apart by this result.
    EXPECT_EQ(cursor.GetChildAttribute(u"Empty"), u"");
    EXPECT_EQ(cursor.GetChildAttribute(u"Missing"), u"");
}

}  // namespace
}  // namespace yx
