#include "session/startup_decision.h"

#include "common/format_text.h"
#include "res/text_ids.h"

namespace yx {
namespace {

// How much of the running release name the question names: the product and the year.
constexpr std::size_t kReleaseShownInQuestion = 10;

std::u16string Text(IModuleServices& modules, std::uint32_t id) {
    return modules.LoadText(id).value_or(std::u16string());
}

}  // namespace

CStartupDecision::CStartupDecision(CMigrateSession& session, IModuleServices& modules,
                                   IMessageBox& messages)
    : m_session(session), m_modules(modules), m_messages(messages) {}

bool CStartupDecision::DecideStartup(bool bExplicit) {
    m_bExplicit = bExplicit;
    const std::u16string caption = Text(m_modules, text::kCaption);
    const std::u16string languageTag = Text(m_modules, text::kLanguageTag);

    const std::u16string catalogue = HostDirectory(m_modules) + u"\\Migrate.xml";
    if (!m_session.LoadCatalogue(catalogue)) {
        if (bExplicit) {
            m_messages.Show(caption, Text(m_modules, text::kResourceFileDestroyed), mb::kOk);
        }
        return false;
    }
    m_session.m_strCurRelease += u" " + languageTag;

    m_dwMarkerAtStart = m_session.ReadMarker();
    // The automatic offer is made only while no marker exists.
    if (m_dwMarkerAtStart != 0 && !bExplicit) {
        return false;
    }
    if (m_dwMarkerAtStart == MARKER_MIGRATED) {
        // The text may come from a satellite module: formatted without a printf-style call.
        const std::u16string question = FormatWithOneString(
            Text(m_modules, text::kRepeatQuestion),
            std::u16string_view(m_session.m_strCurRelease).substr(0, kReleaseShownInQuestion));
        if (m_messages.Show(caption, question, mb::kOkCancel | mb::kIconQuestion) ==
            mb::kIdCancel) {
            return false;
        }
    }

    if (m_session.FindEarlierReleases()) {
        return true;
    }
    if (bExplicit) {
        m_messages.Show(caption, Text(m_modules, text::kNoEarlierRelease),
                        mb::kOk | mb::kIconExclamation);
    }
    return false;
}

}  // namespace yx
