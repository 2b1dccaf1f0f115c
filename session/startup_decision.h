#pragma once

#include <cstdint>

#include "platform/message_box.h"
#include "platform/module_services.h"
#include "session/migrate_session.h"

namespace yx {

// The step before the dialog: loads the catalogue, completes the running release name, reads
// the marker, asks before a repeated migration and looks for earlier releases. The dialog
// owns one and its Cancel handler reads the two fields.
class CStartupDecision {
  public:
    CStartupDecision(CMigrateSession& session, IModuleServices& modules, IMessageBox& messages);

    // True when the dialog is to be shown. Explains every refusal on an explicit request and
    // stays silent on the automatic offer. Writes nothing.
    bool DecideStartup(bool bExplicit);

    bool m_bExplicit = false;
    std::uint32_t m_dwMarkerAtStart = 0;

  private:
    CMigrateSession& m_session;
    IModuleServices& m_modules;
    IMessageBox& m_messages;
};

}  // namespace yx
