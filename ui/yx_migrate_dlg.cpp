/*
 * Drives the dialog from filling it in to ending it. DoModal hands this object to the runner;
 * OnInitDialog stores the controls and fills in the heading, releases and tree, and later handlers
 * work through that pointer. OK runs the session with the selected release and the tree's mask
 * behind a progress observer, while Cancel at most records a marker.
 */
#include "ui/yx_migrate_dlg.h"

#include "common/format_text.h"
#include "res/resource.h"
#include "res/text_ids.h"
#include "session/item_mask.h"
#include "ui/dialog_items.h"
#include "ui/migration_progress.h"

namespace yx {
namespace {

// The heading names the release by its first ten characters: product name and year.
constexpr std::size_t kHeadingReleaseLength = 10;

}  // namespace

// m_startup is built from m_session, so the session must stay declared before it in the class; the
// order of this list changes nothing.
CYXMigrateDlg::CYXMigrateDlg(const MigrateServices& services)
    : m_tree(services.drawing, services.modules),
      m_session(services.registry, services.files, services.modules,
                services.environment ? *services.environment : NoEnvironment()),
      m_startup(m_session, services.modules, services.messages),
      m_modules(services.modules),
      m_runner(services.dialogs),
      m_observer(services.observer) {
    m_session.SetObserver(services.observer);
    m_hIcon = services.drawing.LoadGroupIcon(IDI_MIGRATE);
    m_hHtmlHelp = services.help.LoadHelpViewer();
}

CYXMigrateDlg::~CYXMigrateDlg() { m_hHtmlHelp.reset(); }

int CYXMigrateDlg::DoModal() {
    const int result = m_runner.RunModal(*this);
    // Dropping the pointer once the dialog is over lets the handlers' null tests catch a late
    // call.
    m_controls = nullptr;
    return result;
}

bool CYXMigrateDlg::OnInitDialog(ui::IDialogControls& controls) {
    m_controls = &controls;
    controls.SetIcon(m_hIcon, /*big=*/true);
    controls.SetIcon(m_hIcon, /*big=*/false);

    const std::u16string format = m_modules.LoadText(text::kHeading).value_or(u"");
    // "ABCDE 2004 SP1" appears as "ABCDE 2004"; a name shorter than ten characters is used whole.
    controls.SetHeadingText(FormatWithOneString(
        format, std::u16string_view(m_session.m_strCurRelease).substr(0, kHeadingReleaseLength)));

    for (const std::u16string& release : m_session.m_lstReleases) {
        controls.AddRelease(release);
    }
    controls.SelectRelease(0);

    // The window comes before the items because CreateControls makes no check box while its parent
    // window does not exist.
    m_tree.Create(controls, controls.PlaceholderRect());
    InsertItems();
    return true;
}

void CYXMigrateDlg::InsertItems() {
    CCustomTree::CItem* userProfiles = nullptr;
    for (const DialogItem& item : kDialogItems) {
        // Without "User Profiles" its children land at the top level.
        CCustomTree::CItem* inserted =
            m_tree.InsertItem(item.underUserProfiles ? userProfiles : nullptr, item.textId,
                              item.bit, /*available=*/true);
        if (item.textId == text::kUserProfiles) {
            userProfiles = inserted;
        }
    }
}

void CYXMigrateDlg::OnOkClicked() {
    if (!m_controls) {
        return;
    }
    const int selection = m_controls->SelectedRelease();
    if (selection < 0) {
        return;
    }
    const std::u16string source = m_controls->ReleaseText(selection);
    const std::uint32_t mask = m_tree.GetCheckedMask();
    // The copy can take long: the world keeps the dialog answering while it runs, showing how
    // far it has come.
    CMigrationProgress progress(mask, m_observer);
    // Declared after progress and so destroyed before it: the session is back on m_observer before
    // progress goes away, even when the run throws.
    struct ObserverScope {
        CMigrateSession& session;
        IMigrationObserver* after;
        ~ObserverScope() { session.SetObserver(after); }
    } scope{m_session, m_observer};
    m_session.SetObserver(&progress);
    // Both lambdas refer to locals of this method, so neither may be called once it has returned.
    m_controls->RunWhileBusy([&] { m_session.Run(source, mask); },
                             [&] { return progress.Text(m_modules); });
    m_session.WriteMarker(MARKER_MIGRATED);
    m_controls->EndDialog(ui::kIdOk);
}

void CYXMigrateDlg::OnCancelClicked() {
    // Declining is recorded only for a start that was not explicit and found no marker, so an
    // earlier marker is not overwritten here.
    if (m_startup.m_dwMarkerAtStart == 0 && !m_startup.m_bExplicit) {
        m_session.WriteMarker(MARKER_DECLINED);
    }
    if (m_controls) {
        m_controls->EndDialog(ui::kIdCancel);
    }
}

void CYXMigrateDlg::OnHelpClicked() {
    if (m_session.m_strHelpFile.empty() || m_session.m_strHelpKeyword.empty() || !m_hHtmlHelp) {
        return;
    }
    if (!m_hHtmlHelp->HasKeywordLookup()) {
        return;
    }
    // The host directory with its backslash; with no backslash at all, the file name alone.
    std::u16string path = m_modules.HostExecutablePath();
    const std::size_t slash = path.rfind(u'\\');
    path.resize(slash == std::u16string::npos ? 0 : slash + 1);
    path += m_session.m_strHelpFile;
    m_hHtmlHelp->KeywordLookup(path, m_session.m_strHelpKeyword);
}

void CYXMigrateDlg::OnPaint() {
    if (!m_controls) {
        return;
    }
    if (!m_controls->IsMinimised()) {
        m_controls->PaintDefault();
        return;
    }
    const ui::Size client = m_controls->ClientSize();
    const ui::Size icon = m_controls->SystemIconSize();
    // Centres the icon, rounding an odd pixel up: a client width of 37 and an icon of 32 give an
    // offset of 3.
    m_controls->PaintMinimisedIcon(m_hIcon,
                                   {(client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2});
}

}  // namespace yx
