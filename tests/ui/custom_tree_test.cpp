/*
 * Exercises the check box tree CCustomTree against headless windows and drawing objects. A test
 * typically creates the panel, inserts items, clicks boxes by id, and then reads the box states or
 * the mask of checked bits. Ids are handed out from 100 in display order as boxes are created, so
 * the expected numbers follow the layout drawn above the fixture. Host and drawing objects write
 * to one journal, which lets the order of their events be compared. Create and InsertItem may come
 * in either order.
 */
#include "ui/custom_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/headless/headless_canvas.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_journal.h"
#include "platform/headless/headless_tree_panel.h"
#include "res/text_ids.h"
#include "session/item_mask.h"
#include "tests/support/fake_module_services.h"
#include "ui/dialog_items.h"

namespace yx {
namespace {

using headless::CanvasOp;
using headless::HeadlessCanvas;
using headless::HeadlessCheckBoxWindow;
using headless::HeadlessDrawingObjects;
using headless::HeadlessJournal;
using headless::HeadlessPanelWindow;
using headless::HeadlessTreePanelHost;

constexpr ui::Rect kPlaceholder{10, 134, 338, 408};  // client area 328 x 274
// The two system colours differ from each other and from white, so a test can tell which one a
// brush or a fill took.
constexpr ui::Colour kHighlight = ui::Rgb(250, 250, 210);
constexpr ui::Colour kFace = ui::Rgb(212, 208, 200);

// The dialog's twelve items, as the dialog lays them out:
//   100 User Profiles
//       101 System variables ... 106 ICA/PGP files
//   107 ORVIK-defined line files ... 111 Font files
class CustomTreeTest : public ::testing::Test {
  protected:
    // Drawing objects and host share the journal, which puts brush, font and window events in one
    // sequence for the destruction test.
    CustomTreeTest()
        : journal_(std::make_shared<HeadlessJournal>()),
          drawing_(journal_),
          host_(journal_),
          tree_(std::make_unique<CCustomTree>(drawing_, modules_)) {
        // The tree exists by now, yet the paint test sees these values, so its constructor must
        // not be the place where system colours are read.
        drawing_.SetSystemColour(ui::syscolour::kBtnHighlight, kHighlight);
        drawing_.SetSystemColour(ui::syscolour::kBtnFace, kFace);
    }

    // A failed ASSERT leaves only this helper, not the test, and panel_ then stays null. The test
    // that expects Create to fail calls it directly.
    void CreateWindow() {
        ASSERT_TRUE(tree_->Create(host_, kPlaceholder));
        panel_ = host_.LastPanel();
    }

    // Relies on kDialogItems listing User Profiles before its children. Until that item is
    // inserted the parent pointer is null, and a null parent means the top level.
    void InsertDialogItems() {
        CCustomTree::CItem* userProfiles = nullptr;
        for (const DialogItem& item : kDialogItems) {
            auto* inserted = tree_->InsertItem(item.underUserProfiles ? userProfiles : nullptr,
                                               item.textId, item.bit, /*available=*/true);
            ASSERT_NE(inserted, nullptr);
            if (item.textId == text::kUserProfiles) {
                userProfiles = inserted;
            }
        }
    }

    void CreateDialogTree() {
        CreateWindow();
        InsertDialogItems();
    }

    // Returns a reference in any case: a missing box is reported and the test goes on with a
    // default one, which is static because the reference outlives the call. Needs panel_, so
    // CreateWindow must have run.
    const HeadlessCheckBoxWindow& Box(int id) {
        const HeadlessCheckBoxWindow* box = panel_->CheckBox(id);
        EXPECT_NE(box, nullptr) << "no check box " << id;
        static const HeadlessCheckBoxWindow missing{};
        return box ? *box : missing;
    }

    // Both ends count: Enabled(101, 106) gives six states.
    std::vector<bool> Enabled(int first, int last) {
        std::vector<bool> states;
        for (int id = first; id <= last; ++id) {
            states.push_back(Box(id).enabled);
        }
        return states;
    }

    // Members are destroyed in reverse order, so the tree goes before the host, the drawing
    // objects and the modules. Moving tree_ above drawing_ would also make the constructor pass on
    // an object that does not exist yet.
    test::FakeModuleServices modules_;
    std::shared_ptr<HeadlessJournal> journal_;
    HeadlessDrawingObjects drawing_;
    HeadlessTreePanelHost host_;
    std::unique_ptr<CCustomTree> tree_;
    std::shared_ptr<HeadlessPanelWindow> panel_;
};

// clicks holds check box ids, pressed in that order; mask is what GetCheckedMask must return
// afterwards.
struct MaskCase {
    const char* name;
    std::vector<int> clicks;
    std::uint32_t mask;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class CustomTreeMaskTest : public CustomTreeTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(CustomTreeMaskTest, CheckedMaskFollowsClicks) {
    CreateDialogTree();
    // Click fails on a disabled box, so a case may not press a child while its parent is cleared.
    for (int id : GetParam().clicks) {
        ASSERT_TRUE(panel_->Click(id)) << id;
    }
    EXPECT_EQ(tree_->GetCheckedMask(), GetParam().mask);
}

// 0x478 is the share of the top-level leaves 107 to 111. It comes out both with User Profiles
// cleared and with its six children cleared, which shows that the parent carries no bit itself.
// After {102, 100, 100} the parent is checked again but 102 is still clear, so just MIG_ALIASES is
// gone.
INSTANTIATE_TEST_SUITE_P(
    Clicks, CustomTreeMaskTest,
    ::testing::Values(
        MaskCase{"Untouched", {}, MIG_ALL}, MaskCase{"UserProfilesCleared", {100}, 0x478},
        MaskCase{"UserProfilesClearedAndCheckedAgain", {100, 100}, MIG_ALL},
        MaskCase{"ChildClearedThenParentCycled", {102, 100, 100}, MIG_ALL & ~MIG_ALIASES},
        MaskCase{"EveryChildClearedParentStillChecked", {101, 102, 103, 104, 105, 106}, 0x478},
        MaskCase{
            "LeavesAtTopLevel", {107, 110}, MIG_ALL & ~(MIG_PRODUCT_LINETYPE | MIG_USER_HATCH)},
        MaskCase{"Everything", {100, 107, 108, 109, 110, 111}, 0},
        MaskCase{"AcceleratorsOnly",
                 {101, 102, 104, 105, 106, 107, 108, 109, 110, 111},
                 MIG_ACCELERATORS}),
    [](const auto& info) { return std::string(info.param.name); });

// The id counter starts at 100, and creating the panel uses up none.
TEST_F(CustomTreeTest, EmptyTreeYieldsNoBits) {
    CreateWindow();
    EXPECT_EQ(tree_->GetCheckedMask(), 0u);
    EXPECT_EQ(tree_->m_nNextID, 100);
}

// An id is given along with a check box. Without a window the items keep id 0, and their bits stay
// out of the mask although they were inserted as available.
TEST_F(CustomTreeTest, ItemsWithoutCheckBoxesCountAsUnchecked) {
    InsertDialogItems();  // no window yet
    EXPECT_EQ(tree_->GetCheckedMask(), 0u);
    for (const auto& item : tree_->Items()) {
        EXPECT_EQ(item->m_nID, 0u);
        EXPECT_FALSE(item->HasCheckBox());
    }
}

TEST_F(CustomTreeTest, RowsIdsTextsAndStylesFollowDisplayOrder) {
    CreateDialogTree();
    const auto boxes = panel_->CheckBoxes();
    // Stops here on a wrong count, since the loop uses the box index for kDialogItems as well.
    ASSERT_EQ(boxes.size(), kDialogItems.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const HeadlessCheckBoxWindow& box = *boxes[i];
        // Rows are 22 apart, starting at 8: the twelfth, i = 11, is at 8 + 22 * 11 = 250. Children
        // are indented by a further 35, and the right edge is 328 - 2 = 326 for both levels.
        const int y = 8 + 22 * static_cast<int>(i);
        const int x = kDialogItems[i].underUserProfiles ? 43 : 8;
        EXPECT_EQ(box.id, 100 + static_cast<int>(i));
        EXPECT_EQ(box.rect, (ui::Rect{x, y, kPlaceholder.Width() - 2, y + 14})) << box.id;
        EXPECT_EQ(box.text, *modules_.LoadText(kDialogItems[i].textId));
        EXPECT_EQ(box.style, kCheckBoxStyle);
        EXPECT_TRUE(box.checked);
        EXPECT_TRUE(box.enabled);
        ASSERT_TRUE(box.font.has_value());
        EXPECT_EQ(*box.font, (ui::FontSpec{-12, u"\u5B8B\u4F53"}));
    }
    EXPECT_EQ(boxes.back()->rect.top, 250);
    // Twelve ids from 100 on are used up, so 112 is the next.
    EXPECT_EQ(tree_->m_nNextID, 112);
    EXPECT_EQ(panel_->Style(), kTreeWindowStyle);
    EXPECT_EQ(panel_->Rect(), kPlaceholder);
}

// Create has to make the boxes that InsertItem could not make without a window. Ids and mask come
// out as in the usual order of calls.
TEST_F(CustomTreeTest, WindowCreatedAfterInsertionLaysOutTheExistingItems) {
    InsertDialogItems();
    CreateWindow();
    EXPECT_EQ(panel_->CheckBoxes().size(), kDialogItems.size());
    EXPECT_EQ(tree_->m_nNextID, 112);
    EXPECT_EQ(tree_->GetCheckedMask(), MIG_ALL);
}

TEST_F(CustomTreeTest, LayingOutAgainKeepsExistingBoxesAndIds) {
    CreateDialogTree();
    // rfind with position 0 matches only at the start of an entry, so this counts creations alone.
    // The count is taken before the extra layouts and compared after them.
    const std::size_t created =
        std::count_if(journal_->Entries().begin(), journal_->Entries().end(),
                      [](const std::string& e) { return e.rfind("check box created", 0) == 0; });
    tree_->LayoutItems();
    tree_->LayoutItems();
    EXPECT_EQ(
        std::count_if(journal_->Entries().begin(), journal_->Entries().end(),
                      [](const std::string& e) { return e.rfind("check box created", 0) == 0; }),
        static_cast<std::ptrdiff_t>(created));
    EXPECT_EQ(Box(111).rect.top, 250);
    EXPECT_EQ(tree_->m_nNextID, 112);
}

// The argument is the default procedure's result. -1 must be passed on, because a WM_CREATE
// handler that returns -1 makes window creation fail.
TEST_F(CustomTreeTest, CreationFailsWhenTheDefaultProcedureRefuses) {
    CreateWindow();
    EXPECT_EQ(tree_->OnCreate(-1), -1);
    EXPECT_EQ(tree_->OnCreate(0), 0);
}

TEST_F(CustomTreeTest, FailedCheckBoxKeepsItsIdAndCountsAsUnchecked) {
    // Must be set before the items go in, since a box is created as its item is inserted.
    host_.FailCheckBox(103);  // "KeyBoard Accelerators"
    CreateDialogTree();
    EXPECT_EQ(panel_->CheckBox(103), nullptr);
    // The failed box still uses up its id, so the items after it keep the ids they have in a full
    // tree.
    EXPECT_EQ(Box(104).text, u"MNU/MNS/XML/ICM files");
    EXPECT_EQ(tree_->m_nNextID, 112);
    EXPECT_EQ(tree_->GetCheckedMask(), MIG_ALL & ~MIG_ACCELERATORS);
}

// Unlike a single failed box, a missing panel costs no ids: the counter stays at 100.
TEST_F(CustomTreeTest, NoPanelWindowMeansNoCheckBoxes) {
    host_.FailPanelCreation(true);
    EXPECT_FALSE(tree_->Create(host_, kPlaceholder));
    InsertDialogItems();
    EXPECT_EQ(tree_->GetCheckedMask(), 0u);
    EXPECT_EQ(tree_->m_nNextID, 100);
}

TEST_F(CustomTreeTest, MissingLabelInsertsNothing) {
    CreateWindow();
    modules_.RemoveOwnText(text::kFontFiles);
    // An item is refused when its label cannot be loaded, whether the text was removed or, as with
    // 4242, cannot be found. Null comes back, and neither an item nor a box may be left behind.
    EXPECT_EQ(tree_->InsertItem(nullptr, text::kFontFiles, MIG_FONT_FILES, true), nullptr);
    EXPECT_EQ(tree_->InsertItem(nullptr, 4242, 1, true), nullptr);
    EXPECT_TRUE(tree_->Items().empty());
    EXPECT_TRUE(panel_->CheckBoxes().empty());
}

TEST_F(CustomTreeTest, LabelComesFromTheCurrentResourceModule) {
    modules_.InstallSatellite({{text::kFontFiles, u"Schriften"}});
    // Has to come before the insertions, because the label is looked up then. A text the satellite
    // lacks is taken from the program's own module.
    modules_.SetCurrentResourceModule(modules_.LoadModule(u"MigrateRes.dll"));
    CreateWindow();
    auto* fonts = tree_->InsertItem(nullptr, text::kFontFiles, MIG_FONT_FILES, true);
    auto* hatch = tree_->InsertItem(nullptr, text::kUserHatchPatterns, MIG_USER_HATCH, true);
    ASSERT_NE(fonts, nullptr);
    ASSERT_NE(hatch, nullptr);
    EXPECT_EQ(fonts->m_strText, u"Schriften");
    EXPECT_EQ(hatch->m_strText, u"User-defined hatch patterns");  // not in the satellite
}

TEST_F(CustomTreeTest, ClearingAParentDisablesItsChildrenAndKeepsTheirMarks) {
    CreateDialogTree();
    // Has to be pressed before the parent, since 102 takes no clicks once 100 is cleared.
    ASSERT_TRUE(panel_->Click(102));  // "Command Aliases" off
    ASSERT_TRUE(panel_->Click(100));
    EXPECT_TRUE(Box(100).enabled);
    EXPECT_FALSE(Box(100).checked);
    // Marks and enabled states are kept apart: the cascade disables all six children, yet 101
    // stays checked and 102 stays clear, ready for the parent to come back.
    EXPECT_EQ(Enabled(101, 106), std::vector<bool>(6, false));
    EXPECT_TRUE(Box(101).checked);
    EXPECT_FALSE(Box(102).checked);
    EXPECT_EQ(Enabled(107, 111), std::vector<bool>(5, true));
    EXPECT_FALSE(panel_->Click(101)) << "a disabled box takes no clicks";

    ASSERT_TRUE(panel_->Click(100));
    EXPECT_EQ(Enabled(101, 106), std::vector<bool>(6, true));
    EXPECT_FALSE(Box(102).checked);
}

TEST_F(CustomTreeTest, ChildrenNeverChangeTheirParent) {
    CreateDialogTree();
    for (int id = 101; id <= 106; ++id) {
        ASSERT_TRUE(panel_->Click(id));
    }
    EXPECT_TRUE(Box(100).checked);
    // The parent is still checked, so 104 is enabled and a second click restores its bit: 0x478
    // plus MIG_MENU_FILES.
    ASSERT_TRUE(panel_->Click(104));
    EXPECT_TRUE(Box(100).checked);
    EXPECT_EQ(tree_->GetCheckedMask(), 0x478u | MIG_MENU_FILES);
}

// A cascade three levels deep, with an unavailable item in it:
//   100 A
//       101 B (unavailable)
//       102 C
//           103 D
TEST_F(CustomTreeTest, UnavailableItemsStayDisabledAndNeverCount) {
    CreateWindow();
    // A and C carry bit 0, so the mask can show only D, or B if it were wrongly counted.
    auto* a = tree_->InsertItem(nullptr, text::kUserProfiles, 0, true);
    auto* b = tree_->InsertItem(a, text::kSystemVariables, MIG_SYSVARS, false);
    auto* c = tree_->InsertItem(a, text::kCommandAliases, 0, true);
    tree_->InsertItem(c, text::kMenuFiles, MIG_MENU_FILES, true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Box(101).style, kCheckBoxUnavailableStyle);
    EXPECT_FALSE(Box(101).enabled);
    EXPECT_FALSE(Box(101).checked);
    EXPECT_EQ(tree_->GetCheckedMask(), MIG_MENU_FILES);

    ASSERT_TRUE(panel_->Click(102));
    EXPECT_FALSE(Box(103).enabled);
    // Cycling A must work out each descendant afresh: C comes back, B stays off as unavailable,
    // and D stays off because its own parent is clear.
    ASSERT_TRUE(panel_->Click(100));
    ASSERT_TRUE(panel_->Click(100));
    EXPECT_FALSE(Box(101).enabled);
    EXPECT_TRUE(Box(102).enabled);
    EXPECT_FALSE(Box(103).enabled) << "C is still cleared";

    // Enabling the window follows the same rules and must not simply enable every box.
    panel_->Enable(false);
    panel_->Enable(true);
    EXPECT_FALSE(Box(101).enabled);
    EXPECT_TRUE(Box(100).enabled);
    EXPECT_FALSE(Box(103).enabled);

    // Even checked by someone else, an unavailable item adds nothing.
    panel_->SetCheckSilently(101, true);
    // Checks C again so that D counts, while the mark just put on B must not show in the mask.
    ASSERT_TRUE(panel_->Click(102));
    EXPECT_EQ(tree_->GetCheckedMask(), MIG_MENU_FILES);
}

TEST_F(CustomTreeTest, DisablingTheWindowDisablesEveryBoxAndTakesTheFaceColour) {
    CreateDialogTree();
    // Cleared first, so that enabling the window again has something to hold back: 101 to 106 must
    // stay disabled.
    ASSERT_TRUE(panel_->Click(100));
    ASSERT_NE(tree_->m_brush, nullptr);
    EXPECT_EQ(tree_->m_brush->BrushColour(), ui::Rgb(255, 255, 255))
        << "white until the first enable or disable, whatever the system colour";

    panel_->Enable(false);
    EXPECT_EQ(Enabled(100, 111), std::vector<bool>(12, false));
    EXPECT_EQ(tree_->m_brush->BrushColour(), kFace);
    EXPECT_EQ(tree_->PanelColour(), kFace);
    EXPECT_EQ(panel_->Invalidations(), 1);

    panel_->Enable(true);
    // Enabling again gives the highlight colour; the brush does not return to its initial white.
    EXPECT_EQ(tree_->m_brush->BrushColour(), kHighlight);
    EXPECT_EQ(Enabled(100, 100), std::vector<bool>{true});
    EXPECT_EQ(Enabled(101, 106), std::vector<bool>(6, false)) << "below an unchecked item";
    EXPECT_EQ(Enabled(107, 111), std::vector<bool>(5, true));
    EXPECT_EQ(drawing_.LiveBrushes(), 1) << "each replaced brush is deleted";
}

TEST_F(CustomTreeTest, CheckBoxesOfTheTreeGetTheBrushOthersTheDefault) {
    CreateWindow();
    // Null leaves the colouring to the default handling. 100 is the first id, but no item owns it
    // before the insertion.
    EXPECT_EQ(tree_->OnCtlColor(100), nullptr) << "no check box yet";
    InsertDialogItems();
    for (int id : {100, 105, 111}) {
        EXPECT_EQ(panel_->CtlColor(id), tree_->m_brush.get()) << id;
    }
    // 99 and 112 lie right outside the used range 100 to 111.
    for (int id : {0, 99, 112, 1000}) {
        EXPECT_EQ(panel_->CtlColor(id), nullptr) << id;
    }
}

TEST_F(CustomTreeTest, PanelIsPaintedOffScreenInTheSystemColour) {
    CreateDialogTree();
    // Client coordinates start at zero, so this is 328 by 274 without the placeholder's offset.
    const ui::Rect client{0, 0, kPlaceholder.Width(), kPlaceholder.Height()};
    HeadlessCanvas enabled;
    panel_->Paint(enabled);
    // The last field tells drawing off screen from drawing on the window. Fill and edge are built
    // off screen, copied to the window in one step, and then the buffer is released.
    EXPECT_EQ(enabled.Ops(), (std::vector<CanvasOp>{
                                 {CanvasOp::Kind::Fill, client, kHighlight, true},
                                 {CanvasOp::Kind::SunkenEdge, client, 0, true},
                                 {CanvasOp::Kind::Copy, client, 0, false},
                                 {CanvasOp::Kind::ReleaseOffscreen, {}, 0, true},
                             }));

    panel_->Enable(false);
    HeadlessCanvas disabled;
    // Without an off-screen buffer the panel is drawn straight onto the window, so the flags are
    // false and there is no copy or release.
    disabled.FailOffscreen(true);
    panel_->Paint(disabled);
    EXPECT_EQ(disabled.Ops(), (std::vector<CanvasOp>{
                                  {CanvasOp::Kind::Fill, client, kFace, false},
                                  {CanvasOp::Kind::SunkenEdge, client, 0, false},
                              }));
}

TEST_F(CustomTreeTest, CommandsOutsideTheItemsAreIgnored) {
    CreateDialogTree();
    // Besides the neighbours of the used ids, 1001 is just past the tree's command range and 65535
    // is the largest 16-bit id.
    for (int id : {0, 99, 112, 500, 1001, 65535}) {
        panel_->SendCommand(id, 0);
    }
    EXPECT_EQ(Enabled(100, 111), std::vector<bool>(12, true));
    EXPECT_EQ(tree_->Items().front()->FindItem(4242), nullptr);

    // Only BN_CLICKED cascades.
    panel_->SetCheckSilently(100, false);
    // The mark of 100 is already gone, but code 5 is no click, so the children stay enabled until
    // code 0, which is BN_CLICKED, arrives.
    panel_->SendCommand(100, 5);
    EXPECT_EQ(Enabled(101, 106), std::vector<bool>(6, true));
    panel_->SendCommand(100, 0);
    EXPECT_EQ(Enabled(101, 106), std::vector<bool>(6, false));
}

TEST_F(CustomTreeTest, ClicksAboveId1000AreNotHandled) {
    // Set before any id is given out, so that the boxes lie across the limit: 1000 is still
    // handled, 1001 is not.
    tree_->m_nFirstID = 1000;
    CreateWindow();
    auto* parent = tree_->InsertItem(nullptr, text::kUserProfiles, 0, true);
    auto* child = tree_->InsertItem(parent, text::kSystemVariables, 0, true);
    tree_->InsertItem(child, text::kMenuFiles, MIG_MENU_FILES, true);
    ASSERT_EQ(child->m_nID, 1001u);

    // The click does reach the box; what does not happen is the cascade down to 1002.
    ASSERT_TRUE(panel_->Click(1001));
    EXPECT_TRUE(Box(1002).enabled) << "1001 is beyond the tree's command range";
    ASSERT_TRUE(panel_->Click(1000));
    EXPECT_FALSE(Box(1001).enabled);
}

TEST_F(CustomTreeTest, DestructionReleasesChildrenFirstThenFontThenBrush) {
    CreateDialogTree();
    // Drops the creation entries, so that only the destruction is compared.
    journal_->Clear();
    tree_.reset();

    std::vector<std::string> expected;
    // A parent goes after its children, hence 100 behind 101 to 106; the top-level items
    // themselves go in display order.
    for (int id : {101, 102, 103, 104, 105, 106, 100, 107, 108, 109, 110, 111}) {
        expected.push_back("check box destroyed " + std::to_string(id));
    }
    expected.push_back("font deleted");
    // White, because this window was never enabled or disabled and still has its first brush.
    expected.push_back("brush deleted #FFFFFF");
    // panel_ still holds the object, so this entry marks the end of the window and not of the
    // object.
    expected.push_back("panel destroyed");
    EXPECT_EQ(journal_->Entries(), expected);
    EXPECT_EQ(drawing_.LiveFonts(), 0);
    EXPECT_EQ(drawing_.LiveBrushes(), 0);
}

TEST_F(CustomTreeTest, ItemsOutliveTheirWindowsAsUnchecked) {
    CreateDialogTree();
    // Takes the windows away while the tree lives on. Its items then have no box to ask, so the
    // mask is 0, and the tree must still delete its font when it goes.
    host_.DestroyWindows();
    EXPECT_EQ(tree_->GetCheckedMask(), 0u);
    tree_->OnItemClicked(100);  // nothing to read, nothing to enable
    tree_.reset();
    EXPECT_EQ(drawing_.LiveFonts(), 0);
}

}  // namespace
}  // namespace yx
