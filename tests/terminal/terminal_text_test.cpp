/*
 * Follows text on its way to a terminal screen: UTF-16 becomes screen text measured in columns, is
 * wrapped to a width, and gives up its mnemonic as a label. The later tests take the words of a
 * dialog from a template, then look up the terminal's own texts through whichever resource module
 * is current. The width tests depend on the character locale that their fixture sets for the
 * process. The help tests read the same texts back out of a recorded message box, so they cover
 * lookup and the filling in of names together.
 */
#include "platform/terminal/terminal_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/utf.h"
#include "platform/headless/headless_message_box.h"
#include "platform/posix/posix_module_services.h"
#include "platform/terminal/dialog_words.h"
#include "platform/terminal/own_texts.h"
#include "platform/terminal/terminal_help.h"
#include "res/builtin_texts.h"
#include "res/resource.h"
#include "res/text_ids.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"

namespace yx::terminal {
namespace {

// Widths beyond ASCII are the locale's: the terminal suites run in UTF-8.
class TerminalTextTest : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. setlocale returns null when the system lacks
    // the locale, and the suite then fails here instead of with puzzling widths.
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

// Drops all but the text, so that a whole wrapped result compares with a list of literals in one
// expectation.
std::vector<std::wstring> Lines(const std::vector<ScreenText>& wrapped) {
    std::vector<std::wstring> lines;
    for (const ScreenText& line : wrapped) {
        lines.push_back(line.text);
    }
    return lines;
}

TEST_F(TerminalTextTest, ScreenTextKeepsSurrogatePairsAndHidesControlCharacters) {
    EXPECT_EQ(ToScreenText(u"a\U0001F600b").text, L"a\U0001F600b");
    // The literal is in two pieces because b is a hex digit and would otherwise be read as part of
    // \xD800. Each surrogate without its partner becomes one U+FFFD.
    EXPECT_EQ(ToScreenText(u"a\xD800"
                           u"b\xDC00")
                  .text,
              L"a\uFFFDb\uFFFD");
    // Tab and escape each turn into one blank, so the sequence that would clear a terminal arrives
    // as the plain characters [2J.
    EXPECT_EQ(ToScreenText(u"a\tb\x1b[2J").text, L"a b [2J");
}

TEST_F(TerminalTextTest, WidthsCountColumnsAndClippingNeverSplitsAWideCharacter) {
    // Two ideographs of two columns and one letter make 2 + 2 + 1 = 5. Clipping to 3 leaves the
    // second ideograph out, since it would end at column 4, and the result is one column narrower
    // than asked.
    const ScreenText wide = ToScreenText(u"\u5B57\u4F53x");
    EXPECT_EQ(wide.Width(), 5);
    EXPECT_EQ(wide.Clipped(3).text, L"\u5B57");
    EXPECT_EQ(wide.Clipped(4).text, L"\u5B57\u4F53");
    // The combining accent takes no column of its own: 1 + 0 + 1 + 1 = 3.
    EXPECT_EQ(ToScreenText(u"e\u0301t\u00e9").Width(), 3);
    EXPECT_EQ(ToScreenText(u"abc").Clipped(0).text, L"");
}

TEST_F(TerminalTextTest, WrapBreaksAtBlanksKeepsLineFeedsAndCutsOverlongWords) {
    struct Case {
        std::u16string text;
        int columns;
        std::vector<std::wstring> lines;
    };
    // A word wider than the line is cut at the width, and its rest starts a new line: at 4
    // columns, ij is followed by xy on a line of its own, because "ij xy" needs 5. Wide characters
    // count double, so 5 columns hold two of them. A final line feed leaves an empty last line,
    // and empty text gives one empty line, not none.
    const Case cases[] = {
        {u"Migrate Profiles requires that ORVIK 2009 or a later version be installed",
         30,
         {L"Migrate Profiles requires", L"that ORVIK 2009 or a later", L"version be installed"}},
        {u"one\ntwo  three\r\n", 20, {L"one", L"two  three", L""}},
        {u"abcdefghij xy", 4, {L"abcd", L"efgh", L"ij", L"xy"}},
        {u"\u5B57\u4F53\u6587\u4EF6", 5, {L"\u5B57\u4F53", L"\u6587\u4EF6"}},
        {u"", 10, {L""}},
    };
    for (const Case& c : cases) {
        // The widths in the table differ from one another, so the printed number tells which case
        // failed.
        EXPECT_EQ(Lines(WrapText(c.text, c.columns)), c.lines) << c.columns;
    }
}

TEST_F(TerminalTextTest, LabelsTakeTheirMnemonicOut) {
    struct Case {
        std::u16string text;
        std::wstring shown;
        // An index into the shown text, after the ampersand is gone; npos when there is no
        // mnemonic.
        std::size_t mnemonic;
        // In lower case whatever the label has, also beyond ASCII; 0 when there is no mnemonic.
        wchar_t key;
    };
    const Case cases[] = {
        {u"&Help", L"Help", 0, L'h'},
        {u"Save &As", L"Save As", 5, L'a'},
        {u"A&&B", L"A&B", std::wstring::npos, 0},
        {u"&\u00dcber", L"\u00dcber", 0, L'\u00fc'},
        {u"Trailing&", L"Trailing&", std::wstring::npos, 0},
    };
    for (const Case& c : cases) {
        const Label label = ParseLabel(c.text);
        EXPECT_EQ(label.shown.text, c.shown);
        EXPECT_EQ(label.mnemonic, c.mnemonic) << label.shown.text.size();
        EXPECT_EQ(label.key, c.key);
    }
}

TEST(DialogWordsTest, TheBuiltInTemplateGivesEveryWordOfDialog102) {
    const auto texts = BuiltinDialogTexts(IDD_MIGRATE);
    ASSERT_TRUE(texts);
    const DialogWords words = WordsOfTemplate(*texts);
    EXPECT_EQ(words.caption, u"Migrate Custom Settings");
    EXPECT_EQ(words.ok, u"OK");
    EXPECT_EQ(words.cancel, u"Cancel");
    // The ampersand is still in the word here; ParseLabel is what takes it out.
    EXPECT_EQ(words.help, u"&Help");
    EXPECT_EQ(words.releasesLabel, u"Migrate setting from:");
    EXPECT_EQ(words.itemsLabel, u"Settings and files to migrate:");
    EXPECT_EQ(words.startMenuNote,
              u"If you don't want to migrate these settings now, you can access this\ndialog box "
              u"later through the Windows Start menu.");
    EXPECT_FALSE(BuiltinDialogTexts(IDD_MIGRATE + 1));
}

// A satellite's template is taken whole, as the dialog manager takes it: what it lacks is
// empty, and its statics are told apart by their order alone.
TEST(DialogWordsTest, ATemplateIsTakenWholeAndItsStaticsByOrder) {
    // The first -1 item becomes the releases label and the second the items label; with no third,
    // the note stays empty. No item has the id of Cancel, and the built-in English word is not put
    // in its place.
    DialogTexts texts{u"Einstellungen",
                      {{-1, u"Von:"}, {1, u"OK"}, {1002, u"&Hilfe"}, {-1, u"Was:"}, {7, u"x"}}};
    const DialogWords words = WordsOfTemplate(texts);
    EXPECT_EQ(words.caption, u"Einstellungen");
    EXPECT_EQ(words.releasesLabel, u"Von:");
    EXPECT_EQ(words.itemsLabel, u"Was:");
    EXPECT_EQ(words.startMenuNote, u"");
    EXPECT_EQ(words.cancel, u"");
    EXPECT_EQ(words.help, u"&Hilfe");
}

struct OwnTextsCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ between cases.
    const char* name;
    std::map<std::uint32_t, std::u16string> satellite;
    std::u16string tooSmall;
    std::u16string helpMissing;  // %s: the help file
    // Two resource texts joined by a blank: the one about the viewer, then the one about the index
    // with the topic already filled in.
    std::u16string noViewer;     // %s: the help file
};

// Found by GoogleTest through the type's namespace; failures then show the case's name instead of
// the bytes of the struct.
void PrintTo(const OwnTextsCase& c, std::ostream* os) { *os << c.name; }

class TerminalOwnTextsTest : public ::testing::TestWithParam<OwnTextsCase> {};

// The terminal's own texts come from the resource module in force: a satellite that has them
// translates them, and the English stands where it has not.
TEST_P(TerminalOwnTextsTest, ComeFromTheResourceModuleInForce) {
    const OwnTextsCase& c = GetParam();
    test::FakeModuleServices modules(u"C:\\ORVIK 2010\\orvik.exe");
    modules.InstallSatellite(c.satellite);
    modules.SetCurrentResourceModule(modules.LoadModule(u"MigrateRes.dll"));
    // The case that expects English could otherwise pass although its satellite never loaded.
    ASSERT_NE(modules.CurrentResourceModule(), nullptr);

    EXPECT_EQ(Utf16ToUtf8(LoadDialogWords(modules, IDD_MIGRATE).tooSmall), Utf16ToUtf8(c.tooSmall));

    // The process id keeps test programs that run at the same time from sharing the file.
    const std::filesystem::path present = std::filesystem::temp_directory_path() /
                                          ("yx-own-texts-" + std::to_string(::getpid()) + ".chm");
    std::ofstream(present) << "help";
    const std::string missing = present.string() + ".missing";
    for (const bool there : {false, true}) {
        headless::HeadlessMessageBox messages;
        // The first function stands for finding the help file on disk, the second for opening it,
        // which fails here. So both rounds end in a message box: one for the missing file, one for
        // the missing viewer.
        TerminalHelpSystem help(
            messages, modules,
            [&](std::u16string_view) { return there ? present.string() : missing; },
            [](const std::string&) { return false; });
        help.LoadHelpViewer()->KeywordLookup(u"C:\\ORVIK 2010\\Help\\Orvik.chm",
                                             u"Migrate Custom Settings");
        ASSERT_EQ(messages.ShownBoxes().size(), 1u);
        const std::u16string& format = there ? c.noViewer : c.helpMissing;
        const std::string where = there ? present.string() : missing;
        std::string expected = Utf16ToUtf8(format);
        // Needs a %s in the expected text: without one, find gives npos and replace throws.
        expected.replace(expected.find("%s"), 2, where);
        EXPECT_EQ(Utf16ToUtf8(messages.ShownBoxes()[0].text), expected);
    }
    std::filesystem::remove(present);
}

INSTANTIATE_TEST_SUITE_P(
    Satellites, TerminalOwnTextsTest,
    ::testing::Values(
        OwnTextsCase{"Translated",
                     {{text::kHelpFileMissing, u"Die Hilfedatei %s fehlt."},
                      {text::kNoHelpViewer, u"Kein Programm \u00f6ffnet %s."},
                      {text::kHelpTopicInIndex, u"Thema \"%s\" im Index."},
                      {text::kTerminalTooSmall, u"Zu klein: mindestens 80 \u00d7 24."}},
                     u"Zu klein: mindestens 80 \u00d7 24.",
                     u"Die Hilfedatei %s fehlt.",
                     u"Kein Programm \u00f6ffnet %s. Thema \"Migrate Custom Settings\" im Index."},
        OwnTextsCase{"SatelliteWithoutThem",
                     {{text::kUserProfiles, u"Benutzerprofile"}},
                     u"This terminal is too small for the dialog. Make it at least 80 columns by "
                     u"24 rows, or press Escape to cancel.",
                     u"The help file %s is not there.",
                     u"No viewer on this system opens the help file. It is %s. Look for the "
                     u"topic \"Migrate Custom Settings\" in its index."}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef YX_BUILT_GERMAN_SATELLITE
// The sample satellite as the resource compiler makes it, read as the Linux world reads a
// satellite beside the host: it carries the terminal's own texts in German.
TEST(TerminalOwnTextsTest, TheSampleSatelliteCarriesThemInGerman) {
    test::FakeFileSystem files;
    // Must come before the load, which looks for the bare file name beside the host program.
    files.MapFile(u"C:\\ORVIK 2010\\MigrateRes.dll", YX_BUILT_GERMAN_SATELLITE);
    PosixModuleServices modules(u"C:\\ORVIK 2010\\orvik.exe", files);
    const ResourceModule satellite = modules.LoadModule(u"MigrateRes.dll");
    ASSERT_NE(satellite, nullptr) << modules.LastLoadError();
    modules.SetCurrentResourceModule(satellite);
    EXPECT_EQ(Utf16ToUtf8(LoadDialogWords(modules, IDD_MIGRATE).tooSmall),
              "Dieses Terminal ist f\u00fcr den Dialog zu klein. Vergr\u00f6\u00dfern Sie es auf "
              "mindestens 80 Spalten und 24 Zeilen, oder brechen Sie mit Escape ab.");
    // Read straight from the module, the text still has its %s; it is filled in when a message is
    // shown.
    EXPECT_EQ(LoadOwnText(modules, text::kHelpFileMissing),
              u"Die Hilfedatei %s ist nicht vorhanden.");
    EXPECT_EQ(LoadOwnText(modules, text::kNoHelpViewer),
              u"Kein Programm auf diesem System \u00f6ffnet die Hilfedatei. Sie liegt unter %s.");
    EXPECT_EQ(LoadOwnText(modules, text::kHelpTopicInIndex),
              u"Suchen Sie im Index nach dem Thema \"%s\".");
    // The satellite must stop being the current module before it is freed, or later lookups would
    // go to a freed module.
    modules.SetCurrentResourceModule(modules.OwnResourceModule());
    modules.FreeModule(satellite);
}
#endif

}  // namespace
}  // namespace yx::terminal
