// Reading "Migrate.xml": the running release's version and the dialog's help topic. The
// Root elements stay in the document for the registry migration.
#include "session/migrate_session.h"
#include "session/version_check.h"

namespace yx {

bool CMigrateSession::LoadCatalogue(std::u16string_view path) {
    if (!m_xmlCatalogue.LoadFromFile(m_files, path)) {
        return false;
    }
    m_xmlCatalogue.RewindToTop();
    if (!m_xmlCatalogue.FindElement(u"Migrate")) {
        return false;
    }

    bool usable = false;
    if (m_xmlCatalogue.FindChildElement(u"CurVersion")) {
        std::u16string version = m_xmlCatalogue.GetChildAttribute(u"Version");
        if (IsUsableReleaseVersion(version)) {
            m_strCurRelease = std::move(version);
            usable = true;
        }
    }
    // The search goes on after the CurVersion found, so an HTMLHelp before it is not read.
    if (m_xmlCatalogue.FindChildElement(u"HTMLHelp")) {
        m_strHelpFile = m_xmlCatalogue.GetChildAttribute(u"FilePath");
        m_strHelpKeyword = m_xmlCatalogue.GetChildAttribute(u"KeyWord");
    }
    return usable;
}

}  // namespace yx
